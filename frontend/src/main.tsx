import { StrictMode, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import { pickScreen } from './routing';
import { screenModules } from './screens';
import { exposeTestHooks } from './shell/automation';
import { exposeEngineTestHooks } from './engine/testHooks';
import { exposeShellMenuTestHooks } from './useRightClick/testHooks';
import { recordFirstFrameAfterMount } from './shell/firstFrame';
import { nativeBridge } from './shell/native';

exposeTestHooks();
exposeEngineTestHooks();
exposeShellMenuTestHooks();

// The screen is chosen once per page load; a window's label never changes. A screen that
// fails to load leaves the window empty and the error in the console.
const screen = pickScreen(nativeBridge()?.label, window.location.search);
void screenModules[screen]().then(({ default: Screen }) => {
  const root = document.getElementById('root');
  if (!root) return;
  recordFirstFrameAfterMount(root);
  createRoot(root).render(<StrictMode>{createElement(Screen)}</StrictMode>);
});
