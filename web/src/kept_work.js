// The student's work kept in the browser (localStorage) as it is typed: the
// source, the input, the settings. Storage that is refused (a private window,
// a full quota, a page opened from disk in some browsers) leaves the page
// working; only the keeping is lost.

const kKey = 'decmach-playground';

export function loadKept() {
  try {
    const text = localStorage.getItem(kKey);
    const kept = text === null ? null : JSON.parse(text);
    return kept !== null && typeof kept === 'object' && typeof kept.source === 'string' ? kept : null;
  } catch {
    return null;
  }
}

// Keeps `read()` a moment after the last call, and at once on `now()`;
// `refused()` hears a save the browser did not take.
export function keeper(read, refused = () => {}, delay = 250) {
  let timer = null;
  const save = () => {
    timer = null;
    try {
      localStorage.setItem(kKey, JSON.stringify(read()));
      return true;
    } catch {
      refused();
      return false;
    }
  };
  return {
    soon() {
      if (timer === null) timer = setTimeout(save, delay);
    },
    now() {
      if (timer !== null) clearTimeout(timer);
      return save();
    },
  };
}

// The kept work that a share link replaced, set aside so that it can be
// brought back (the examples list offers it).
const kAsideKey = 'decmach-playground-before-link';

export function setAside(kept) {
  try {
    localStorage.setItem(kAsideKey, JSON.stringify(kept));
  } catch {
    // Kept nowhere: as with the work itself, the page goes on.
  }
}

export function loadAside() {
  try {
    const kept = JSON.parse(localStorage.getItem(kAsideKey) ?? 'null');
    return kept !== null && typeof kept === 'object' && typeof kept.source === 'string' ? kept : null;
  } catch {
    return null;
  }
}
