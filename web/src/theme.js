// The colour theme: as the system prefers (prefers-color-scheme), or light
// or dark as the switch says. style.css colours by data-theme on <html>.
export function applyTheme(choice) {
  const query = window.matchMedia('(prefers-color-scheme: dark)');
  const set = () => {
    const dark = choice === 'dark' || (choice !== 'light' && query.matches);
    document.documentElement.dataset.theme = dark ? 'dark' : 'light';
  };
  set();
  query.onchange = set;
}
