// The editor side of decmach: the language client that runs
// `decmach-tools lsp`, the debug adapter `decmach-tools dap`, the commands
// behind the server's code lenses, which `.s` files are ours, and the Test
// Explorer. Bundled with its packages into dist/extension.js.
'use strict';

const vscode = require('vscode');
const path = require('node:path');
const fs = require('node:fs');
const { LanguageClient } = require('vscode-languageclient/node');
const { createTestExplorer } = require('./test_explorer');
const { claimsDocument } = require('./claims');

// Where Run keeps the profile report whose counts the server shows.
const PROFILE_REPORT = path.join('.decmach', 'profile.json');

let client;
let started = Promise.resolve();  // the current client's start, settled

function settings() {
  return vscode.workspace.getConfiguration('decmach');
}

function toolsPath() {
  return settings().get('toolsPath') || 'decmach-tools';
}

function workspaceFolderOf(uri) {
  return (uri && vscode.workspace.getWorkspaceFolder(uri)) || (vscode.workspace.workspaceFolders || [])[0];
}

function startClient() {
  const server = { command: toolsPath(), args: ['lsp'] };
  client = new LanguageClient(
    'decmach',
    'decmach language server',
    { run: server, debug: server },
    {
      documentSelector: [{ language: 'decmach' }],
      initializationOptions: {
        executionCounts: settings().get('inlayHints.executionCounts') === true,
        profileReport: PROFILE_REPORT,
      },
      // The server shows a new run's counts when it hears of the report.
      synchronize: {
        configurationSection: 'decmach',
        fileEvents: vscode.workspace.createFileSystemWatcher(`**/${PROFILE_REPORT.split(path.sep).join('/')}`),
      },
    },
  );
  started = client.start().catch(() => undefined);
  return started;
}

// A client is stopped once its start has settled: one still starting
// cannot be stopped.
async function stopClient() {
  const [old, start] = [client, started];
  client = undefined;
  if (!old) return;
  await start;
  await old.stop().catch(() => undefined);
}

async function restartClient() {
  const stopping = stopClient();
  startClient();
  await stopping;
}

// A `.s` of another assembler stays as it is; ours are claimed.
function claim(document) {
  if (document.languageId === 'decmach' || document.uri.scheme !== 'file') return;
  const firstLine = document.lineCount > 0 ? document.lineAt(0).text : '';
  if (claimsDocument(document.fileName, firstLine, settings().get('claimDotS') === true)) {
    vscode.languages.setTextDocumentLanguage(document, 'decmach');
  }
}

function debugConfiguration(file, extra = {}) {
  return { type: 'decmach', name: `Debug ${path.basename(file)}`, request: 'launch', program: file, stopOnEntry: true, ...extra };
}

function registerCommands(context) {
  context.subscriptions.push(
    // A run in a terminal, as decmach runs it, that keeps the counts of each line.
    vscode.commands.registerCommand('decmach.run', (uri) => {
      const target = uri ? vscode.Uri.parse(String(uri)) : vscode.window.activeTextEditor?.document.uri;
      if (!target) return undefined;
      const folder = workspaceFolderOf(target);
      const cwd = folder ? folder.uri.fsPath : path.dirname(target.fsPath);
      try {
        fs.mkdirSync(path.join(cwd, path.dirname(PROFILE_REPORT)), { recursive: true });
      } catch (e) {
        vscode.window.showErrorMessage(`Cannot make the folder for the line counts: ${e.message}`);
      }
      const terminal = vscode.window.createTerminal({
        name: `decmach: ${path.basename(target.fsPath)}`,
        cwd,
        shellPath: toolsPath(),
        shellArgs: ['profile', target.fsPath, '--format', 'json', '--output', path.join(cwd, PROFILE_REPORT)],
      });
      terminal.show();
      return terminal;
    }),
    vscode.commands.registerCommand('decmach.debug', (uri) => {
      const target = uri ? vscode.Uri.parse(String(uri)) : vscode.window.activeTextEditor?.document.uri;
      if (!target) return undefined;
      return vscode.debug.startDebugging(workspaceFolderOf(target), debugConfiguration(target.fsPath));
    }),
    // The server's lens sends plain JSON; the editor's command wants its own types.
    vscode.commands.registerCommand('decmach.showReferences', (uri, position, locations) => {
      const at = new vscode.Position(position.line, position.character);
      const found = (locations || []).map((l) => new vscode.Location(
        vscode.Uri.parse(l.uri),
        new vscode.Range(l.range.start.line, l.range.start.character, l.range.end.line, l.range.end.character),
      ));
      return vscode.commands.executeCommand('editor.action.showReferences', vscode.Uri.parse(uri), at, found);
    }),
  );
}

function activate(context) {
  startClient();
  context.subscriptions.push({ dispose: () => stopClient() });
  registerCommands(context);

  for (const document of vscode.workspace.textDocuments) claim(document);
  context.subscriptions.push(
    vscode.workspace.onDidOpenTextDocument(claim),
    vscode.workspace.onDidChangeConfiguration((event) => {
      // The tools are looked up again: a new path takes effect at once.
      if (event.affectsConfiguration('decmach.toolsPath')) restartClient();
      if (event.affectsConfiguration('decmach.claimDotS')) for (const d of vscode.workspace.textDocuments) claim(d);
    }),
    vscode.debug.registerDebugAdapterDescriptorFactory('decmach', {
      createDebugAdapterDescriptor() {
        return new vscode.DebugAdapterExecutable(toolsPath(), ['dap']);
      },
    }),
    vscode.debug.registerDebugConfigurationProvider('decmach', {
      // F5 on a source without a launch.json debugs that source.
      resolveDebugConfiguration(folder, config) {
        if (!config.type && !config.request && !config.name) {
          const editor = vscode.window.activeTextEditor;
          if (editor && editor.document.languageId === 'decmach') return debugConfiguration(editor.document.fileName);
        }
        if (!config.program) {
          return vscode.window.showErrorMessage('The launch configuration names no program.').then(() => undefined);
        }
        return config;
      },
    }),
  );
  createTestExplorer(vscode, context, { toolsPath, debugConfiguration });
}

function deactivate() {
  return stopClient();
}

module.exports = { activate, deactivate, currentClient: () => client };
