// Bundles the playground page into one static folder:
//   node build.mjs --out SITE --examples EXAMPLES [--single]
// SITE then holds index.html, style.css, main.js, worker.js and (built by
// CMake beside them) machine.js and machine.wasm; nothing is fetched from
// elsewhere at run time. With --single (once machine.js and machine.wasm are
// there) it also writes decmach-playground.html: the same page as one file,
// its script, styles, worker, module and examples inside, for opening from
// disk.
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  if (i < 0 || i + 1 >= args.length) {
    console.error(`usage: node build.mjs --out SITE --examples EXAMPLES (missing ${name})`);
    process.exit(2);
  }
  return args[i + 1];
};
const out = option('--out');
const examplesDir = option('--examples');

if (!existsSync(join(here, 'node_modules', 'codemirror'))) {
  console.error('web/node_modules is missing its packages: run "npm ci" in web/ first');
  process.exit(1);
}

// Each example folder with an assembler source: its name, source and input.
const examples = readdirSync(examplesDir, { withFileTypes: true })
  .filter((e) => e.isDirectory() && existsSync(join(examplesDir, e.name, 'program.s')))
  .map((e) => e.name)
  .sort()
  .map((name) => {
    const read = (file) => {
      const path = join(examplesDir, name, file);
      return existsSync(path) ? readFileSync(path, 'utf8') : '';
    };
    return { name, source: read('program.s'), input: read('input') };
  });

// The editor's styles as a constructed style sheet (adopted by the document)
// rather than a <style> element that it fills in as it goes: the page's
// policy allows no inline styles, and a sheet built through the CSSOM is not
// one.
const adoptedStyles = {
  name: 'adopted-styles',
  setup(b) {
    b.onLoad({ filter: /style-mod[\\/]src[\\/]style-mod\.js$/ }, (args) => {
      const text = readFileSync(args.path, 'utf8');
      const from = 'if (!root.head && root.adoptedStyleSheets && win.CSSStyleSheet) {';
      if (!text.includes(from)) throw new Error(`${args.path}: the style set's choice of sheet is not where it was`);
      return { contents: text.replace(from, 'if (root.adoptedStyleSheets && win.CSSStyleSheet) {'), loader: 'js' };
    });
  },
};

mkdirSync(out, { recursive: true });
const common = { bundle: true, minify: true, format: 'iife', target: 'es2020', logLevel: 'warning', plugins: [adoptedStyles] };
const pageDefines = { __EXAMPLES__: JSON.stringify(examples) };
await build({ ...common, entryPoints: [join(here, 'src', 'main.js')], outfile: join(out, 'main.js'), define: pageDefines });
await build({ ...common, entryPoints: [join(here, 'src', 'worker.js')], outfile: join(out, 'worker.js') });
for (const file of ['index.html', 'style.css']) copyFileSync(join(here, 'src', file), join(out, file));

if (args.includes('--single')) {
  // The worker: the module's script and its WebAssembly in base64, then the
  // worker's own script.
  const workerSource = `self.decmachWasm=${JSON.stringify(readFileSync(join(out, 'machine.wasm')).toString('base64'))};\n`
    + `${readFileSync(join(out, 'machine.js'), 'utf8')}\n${readFileSync(join(out, 'worker.js'), 'utf8')}`;
  const main = await build({
    ...common,
    entryPoints: [join(here, 'src', 'main.js')],
    write: false,
    define: { ...pageDefines, __WORKER_SOURCE__: JSON.stringify(workerSource) },
  });
  // Inline script and style are allowed by their hashes alone; the worker
  // comes from a blob: URL the script makes.
  const script = main.outputFiles[0].text.replace(/<\/script/gi, '<\\/script');
  const style = readFileSync(join(here, 'src', 'style.css'), 'utf8');
  const hash = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
  const policy = [
    "default-src 'none'",
    `script-src ${hash(script)} 'wasm-unsafe-eval'`,
    'worker-src blob:',
    `style-src ${hash(style)}`,
    'img-src data:',
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
  let html = readFileSync(join(here, 'src', 'index.html'), 'utf8');
  const replaceOnce = (from, to) => {
    if (!html.includes(from)) throw new Error(`index.html: no ${from}`);
    html = html.replace(from, () => to);
  };
  replaceOnce(/<meta http-equiv="Content-Security-Policy" content="[^"]*">/.exec(html)?.[0] ?? '<meta http-equiv',
    `<meta http-equiv="Content-Security-Policy" content="${policy}">`);
  replaceOnce('<link rel="stylesheet" href="style.css">', `<style>${style}</style>`);
  replaceOnce('<script src="main.js"></script>', `<script>${script}</script>`);
  writeFileSync(join(out, 'decmach-playground.html'), html);
}
