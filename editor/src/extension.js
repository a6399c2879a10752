// The editor side of decmach: the language client that runs
// `decmach-tools lsp`, and the debug adapter `decmach-tools dap`.
'use strict';

const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function toolsPath() {
  return vscode.workspace.getConfiguration('decmach').get('toolsPath') || 'decmach-tools';
}

function activate(context) {
  const server = { command: toolsPath(), args: ['lsp'] };
  client = new LanguageClient(
    'decmach',
    'decmach language server',
    { run: server, debug: server },
    { documentSelector: [{ language: 'decmach' }] },
  );
  client.start();
  context.subscriptions.push({ dispose: () => client && client.stop() });

  context.subscriptions.push(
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
          if (editor && editor.document.languageId === 'decmach') {
            return {
              type: 'decmach',
              name: 'Debug the current program',
              request: 'launch',
              program: editor.document.fileName,
              stopOnEntry: true,
            };
          }
        }
        if (!config.program) {
          return vscode.window.showErrorMessage('The launch configuration names no program.').then(() => undefined);
        }
        return config;
      },
    }),
  );
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
