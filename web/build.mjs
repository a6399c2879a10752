// Bundles the playground page into one static folder:
//   node build.mjs --out SITE --examples EXAMPLES
// SITE then holds index.html, style.css, main.js, worker.js and (built by
// CMake beside them) machine.js and machine.wasm; nothing is fetched from
// elsewhere at run time.
import { build } from 'esbuild';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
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

mkdirSync(out, { recursive: true });
const common = { bundle: true, minify: true, format: 'iife', target: 'es2020', logLevel: 'warning' };
await build({
  ...common,
  entryPoints: [join(here, 'src', 'main.js')],
  outfile: join(out, 'main.js'),
  define: { __EXAMPLES__: JSON.stringify(examples) },
});
await build({ ...common, entryPoints: [join(here, 'src', 'worker.js')], outfile: join(out, 'worker.js') });
for (const file of ['index.html', 'style.css']) copyFileSync(join(here, 'src', file), join(out, file));
