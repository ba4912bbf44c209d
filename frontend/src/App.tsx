import { windowLabel } from './shell/label';

// The screen of each window comes with the front-end frame; until then every window shows
// which window it is.
export function App() {
  return (
    <main data-window={windowLabel()}>
      <h1>Vextrel</h1>
    </main>
  );
}
