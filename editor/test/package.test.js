// The extension's manifest: every file it names is there and parses, and the
// pieces name each other consistently (language, grammar, debug type).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const dir = path.join(__dirname, '..');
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
  // The client's code at least parses (the editor's own API is not here).
  execFileSync(process.execPath, ['--check', path.join(dir, manifest.main)]);
  const source = fs.readFileSync(path.join(dir, manifest.main), 'utf8');
  assert.match(source, new RegExp(`registerDebugAdapterDescriptorFactory\\('${debuggers[0].type}'`));
});
