import { useLanguage } from '../ThemeChanger';
import { knownTools } from '../tools/toolIds';
import { programName, shownToolName } from './plan';
import { T } from './setupTexts';
import type { ToolSetupScreen } from './useToolSetupScreen';

/** The locate step: each tool that detection did not find, with a button to choose its executable. */
export function LocateStep({ screen }: { screen: ToolSetupScreen }) {
  const { t } = useLanguage();
  const { state, tools, runner, dispatch } = screen;
  const { overview } = tools;

  return (
    <>
      <ul className="flex flex-col gap-2">
        {knownTools.map((id) => {
          const installed = overview?.tools.find((tool) => tool.id === id)?.installed;
          const label = t(T.locateTool, { tool: programName(id) });
          return (
            <li key={id} className="flex items-center justify-between gap-2 text-sm">
              <span>{shownToolName(id, overview)}</span>
              {installed ? (
                <span className="opacity-70">{t(T.alreadyAvailable)}</span>
              ) : (
                <button
                  type="button"
                  className="btn btn-sm"
                  aria-label={label}
                  disabled={state.locating !== null}
                  onClick={() => void runner.locate(id, label)}
                >
                  {state.locating === id ? t(T.testing) : t(T.locate)}
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {state.locateError && <p className="text-sm text-error">{t(T.locateFailed)}</p>}
      <button type="button" className="btn mt-auto self-end" onClick={() => dispatch({ type: 'show', step: 'choices' })}>
        {t(T.done)}
      </button>
    </>
  );
}
