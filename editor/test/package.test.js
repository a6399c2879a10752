// The extension's manifest: every file it names is there and parses, and the
// pieces name each other consistently (language, grammar, debug type).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { builtinModules } = require('node:module');

const dir = path.join(__dirname, '..');
const vsix = process.env.DECMACH_VSIX || path.join(dir, '..', 'build', 'decmach.vsix');
const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));

test('the manifest names files that exist and agree with each other', () => {
  const { languages, grammars, debuggers, breakpoints, problemMatchers } = manifest.contributes;
  const language = languages[0].id;
  JSON.parse(fs.readFileSync(path.join(dir, languages[0].configuration), 'utf8'));
  const grammar = JSON.parse(fs.readFileSync(path.join(dir, grammars[0].path), 'utf8'));
  assert.equal(grammars[0].language, language);
  assert.equal(grammar.scopeName, grammars[0].scopeName);
  assert.deepEqual(debuggers[0].languages, [language]);
  assert.deepEqual(breakpoints, [{ language }]);
  assert.ok(manifest.activationEvents.includes(`onDebugResolve:${debuggers[0].type}`));
  // The problem matcher reads what the assembler prints.
  const pattern = problemMatchers[0].pattern;
  const fields = (line) => {
    const m = new RegExp(pattern.regexp).exec(line);
    return m && [m[pattern.file], m[pattern.line], m[pattern.column], m[pattern.severity], m[pattern.message]];
  };
  assert.deepEqual(fields("examples/sum/program.s:7:12: error: undefined label 'x'; did you mean 'y'?"),
    ['examples/sum/program.s', '7', '12', 'error', "undefined label 'x'; did you mean 'y'?"]);
  assert.deepEqual(fields('a b.s:12:1: warning: this statement can never be reached'),
    ['a b.s', '12', '1', 'warning', 'this statement can never be reached']);
  // The source line and the caret under it are no problems of their own.
  assert.equal(fields('    Lod 5'), null);
  assert.equal(fields('    ^~~'), null);
  // Relative names are found from the workspace, absolute ones as they are.
  assert.deepEqual(problemMatchers[0].fileLocation, ['autoDetect', '${workspaceFolder}']);
  assert.deepEqual(fields('/home/me/ex/a.s:3:9: error: x').slice(0, 2), ['/home/me/ex/a.s', '3']);
  // The editor loads the bundle: it parses and needs nothing beside it but
  // the editor's API and node's own modules.
  execFileSync(process.execPath, ['--check', path.join(dir, manifest.main)]);
  const bundle = fs.readFileSync(path.join(dir, manifest.main), 'utf8');
  const required = new Set([...bundle.matchAll(/\brequire\("([^"]+)"\)/g)].map((m) => m[1]));
  for (const name of required) {
    assert.ok(name === 'vscode' || builtinModules.includes(name.replace(/^node:/, '')), `the bundle requires ${name}`);
  }
  assert.ok(required.has('vscode'));
  // The semantic token types the server's legend uses beyond the standard ones.
  assert.deepEqual(manifest.contributes.semanticTokenTypes.map((t) => t.id), ['character']);
});

test('the package holds the bundle and a licence, and no node_modules', { skip: !fs.existsSync(vsix) && 'the .vsix is not built' }, () => {
  const listing = execFileSync('unzip', ['-Z1', vsix], { encoding: 'utf8' }).split('\n');
  assert.ok(listing.includes('extension/dist/extension.js'));
  assert.ok(listing.includes('extension/LICENSE.txt') || listing.includes('extension/LICENSE'));
  assert.ok(listing.includes('extension/syntaxes/decmach.tmLanguage.json'));
  assert.deepEqual(listing.filter((f) => f.includes('node_modules/') || f.startsWith('extension/src/')), []);
});
