import { StrictMode, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import { pickScreen } from './routing';
import { screenModules } from './screens';
import { exposeTestHooks } from './shell/automation';
import { exposeEngineTestHooks } from './engine/testHooks';
import { exposeShellMenuTestHooks } from './useRightClick/testHooks';
import { markStartup, recordFirstFrameAfterMount } from './shell/firstFrame';
import { nativeBridge } from './shell/native';
import { startingLanguage } from './i18n/languageState';
import { loadTable } from './i18n/tables';

exposeTestHooks();
exposeEngineTestHooks();
exposeShellMenuTestHooks();
markStartup('entry');

// The screen is chosen once per page load; a window's label never changes. A screen that
// fails to load leaves the window empty and the error in the console. The table of the language
// it starts in loads beside it, so that its first paint is in that language.
const screen = pickScreen(nativeBridge()?.label, window.location.search);
void Promise.all([screenModules[screen](), loadTable(startingLanguage())]).then(([{ default: Screen }]) => {
  markStartup('screen-loaded');
  const root = document.getElementById('root');
  if (!root) return;
  recordFirstFrameAfterMount(root);
  createRoot(root).render(<StrictMode>{createElement(Screen)}</StrictMode>);
});
