// A static file server for the built page on the loopback interface:
//   node serve.mjs SITE [PORT]     (PORT 0 picks a free one)
// Prints the page's address. Also used by the browser tests.
//
// A request it cannot read (a path that does not decode, a header past the
// limit) gets 400 and the server goes on; only GET and HEAD are answered.
// Every answer carries the page's Content-Security-Policy.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// What the page may do: its own scripts, styles and workers, WebAssembly
// compiled from its own module, nothing from elsewhere. Any page may frame
// it (the embed for course pages).
export const kContentSecurityPolicy = [
  "default-src 'none'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "worker-src 'self'",
  "connect-src 'self'",
  "style-src 'self'",
  "img-src 'self' data:",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

const kHeaderLimit = 16 << 10;

// The file under `root` that `url` names, or null when the URL is malformed
// (a path that does not decode, a NUL) or leaves the root.
export function fileFor(root, url) {
  let path;
  try {
    path = decodeURIComponent(new URL(url, 'http://localhost').pathname);
  } catch {
    return null;
  }
  if (path.includes('\0')) return null;
  const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
  if (file !== root && !file.startsWith(root + sep)) return null;
  return file;
}

function answer(response, code, text, headers = {}) {
  response.writeHead(code, {
    'Content-Type': 'text/plain; charset=utf-8',
    'Content-Security-Policy': kContentSecurityPolicy,
    'X-Content-Type-Options': 'nosniff',
    ...headers,
  });
  response.end(text);
}

export function serve(site, port = 0) {
  const root = resolve(site);
  const server = createServer({ maxHeaderSize: kHeaderLimit }, async (request, response) => {
    try {
      if (request.method !== 'GET' && request.method !== 'HEAD') {
        answer(response, 405, 'only GET and HEAD\n', { Allow: 'GET, HEAD' });
        return;
      }
      const file = fileFor(root, request.url);
      if (file === null) {
        answer(response, 400, 'bad request: a malformed path\n');
        return;
      }
      const info = await stat(file).catch(() => null);
      if (info === null || !info.isFile()) {
        answer(response, 404, 'not found\n');
        return;
      }
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': kTypes[extname(file)] ?? 'application/octet-stream',
        'Content-Length': body.length,
        'Content-Security-Policy': kContentSecurityPolicy,
        'X-Content-Type-Options': 'nosniff',
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      if (!response.headersSent) answer(response, 500, 'the file could not be read\n');
      else response.destroy();
    }
  });
  // A request that does not parse (a header past the limit, bytes that are
  // not HTTP): 400 (431 for the header) on that connection, the rest go on.
  server.on('clientError', (error, socket) => {
    if (!socket.writable) {
      socket.destroy();
      return;
    }
    const tooLarge = error.code === 'HPE_HEADER_OVERFLOW';
    socket.end(tooLarge
      ? 'HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n'
      : 'HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
  });
  server.headersTimeout = 10000;
  server.requestTimeout = 30000;
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolvePromise(server));
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [site, port = '8080'] = process.argv.slice(2);
  if (!site || !/^\d+$/.test(port) || Number(port) > 65535) {
    console.error('usage: node serve.mjs SITE [PORT]');
    process.exit(2);
  }
  const info = await stat(site).catch(() => null);
  if (info === null || !info.isDirectory()) {
    console.error(`serve.mjs: ${site} is not a folder (build the page first)`);
    process.exit(1);
  }
  const server = await serve(site, Number(port)).catch((error) => {
    console.error(`serve.mjs: cannot listen on 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  });
  console.log(`serving ${site} at http://127.0.0.1:${server.address().port}/`);
}
