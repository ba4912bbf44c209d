// The After side's failure in whole sentences that wrap within the box.
import { useLanguage } from '../ThemeChanger';
import { failureMessage } from '../engine/nativeSentences';
import { EDITOR_TEXTS } from './editorFlow';

/** `floating` lays it over the picture, or outside the clipped side over the comparison split. */
export function AfterFailure({ error, floating }: { error: string; floating: boolean }) {
  const { t } = useLanguage();
  return (
    <p
      className={`max-h-full overflow-y-auto break-words px-4 text-center text-sm text-error ${
        floating ? 'absolute inset-x-2 bottom-2 z-20 rounded bg-base-100/90 py-1' : ''
      }`}
      data-testid="after-failure"
      title={error}
    >
      {t(EDITOR_TEXTS.failed)}
      {error !== EDITOR_TEXTS.failed && (
        <span className="mt-1 block text-xs opacity-80" data-testid="after-error">
          {t(failureMessage(error))}
        </span>
      )}
    </p>
  );
}
