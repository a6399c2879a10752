// Share links: #src= the base64url of the UTF-8 source, optionally &in= the
// base64url of the queued input, &end=1 when the input ends after it, and
// &run=1 to run at once. &embed=1 shows the page for a course page's iframe.

// Browsers keep links up to about 2 MB; a longer one is cut or refused.
export const kLongestLink = 2 * 1000 * 1000;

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
  if (!/^[A-Za-z0-9_-]*$/.test(encoded) || encoded.length % 4 === 1) return null;
  const base64 = encoded.replace(/-/g, '+').replace(/_/g, '/');
  try {
    const binary = atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

export function shareHash(source, input, { end = false, run = false, embed = false } = {}) {
  let hash = `#src=${toBase64Url(source)}`;
  if (input !== '') hash += `&in=${toBase64Url(input)}`;
  if (end) hash += '&end=1';
  if (run) hash += '&run=1';
  if (embed) hash = `#embed=1&${hash.slice(1)}`;
  return hash;
}

// {source, input, end, run, embed} from a location hash, or null when it
// holds no program; {error, embed} naming the part that cannot be read.
export function parseShareHash(hash) {
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  const embed = params.get('embed') === '1';
  if (!params.has('src')) return embed ? { embed, source: null } : null;
  const bad = [];
  const source = fromBase64Url(params.get('src'));
  if (source === null) bad.push('src');
  const input = params.has('in') ? fromBase64Url(params.get('in')) : '';
  if (input === null) bad.push('in');
  if (bad.length > 0) {
    return {
      embed,
      error: `the link's ${bad.join(' and ')} ${bad.length === 1 ? 'part is' : 'parts are'} not base64url of UTF-8 text`,
    };
  }
  return { source, input, end: params.get('end') === '1', run: params.get('run') === '1', embed };
}
