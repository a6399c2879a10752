// Which files are decmach sources: `.dms` (and `.dm`) always; `.s` (shared with other
// assemblers) when the setting claims them or the first line says so.
'use strict';

const FIRST_LINE = /^\s*;\s*decmach\b/i;

function claimsDocument(fileName, firstLine, claimDotS) {
  const name = String(fileName).toLowerCase();
  if (name.endsWith('.dms') || name.endsWith('.dm')) return true;
  if (!name.endsWith('.s')) return false;
  return claimDotS || FIRST_LINE.test(firstLine || '');
}

module.exports = { claimsDocument, FIRST_LINE };
