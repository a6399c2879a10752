// Share links: #src= the base64url of the UTF-8 source, optionally &in= the
// base64url of the queued input, and &run=1 to run at once.

export function toBase64Url(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// The text, or null when `encoded` is not base64url of UTF-8.
export function fromBase64Url(encoded) {
  if (!/^[A-Za-z0-9_-]*$/.test(encoded)) return null;
  const base64 = encoded.replace(/-/g, '+').replace(/_/g, '/');
  try {
    const binary = atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

export function shareHash(source, input, run = false) {
  let hash = `#src=${toBase64Url(source)}`;
  if (input !== '') hash += `&in=${toBase64Url(input)}`;
  if (run) hash += '&run=1';
  return hash;
}

// {source, input, run} from a location hash, or null when it holds no
// source; {error} when its parts cannot be read.
export function parseShareHash(hash) {
  if (!hash.startsWith('#src=')) return null;
  const params = new URLSearchParams(hash.slice(1));
  const source = fromBase64Url(params.get('src') ?? '');
  const input = params.has('in') ? fromBase64Url(params.get('in')) : '';
  if (source === null || input === null) return { error: 'the link does not hold base64url UTF-8 text' };
  return { source, input, run: params.get('run') === '1' };
}
