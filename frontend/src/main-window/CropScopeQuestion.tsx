// Asks whether the crop of one file of a batch stays with it or goes to the others as well.
import { useEffect, useRef } from 'react';
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import type { ScopeAnswer } from './cropScope';

const T = {
  title: textKey('Apply crop to which files?'),
  text: textKey('Keep this crop on {filename}, or apply the same size and position to the compatible files in this batch.'),
  keepEditing: textKey('Keep editing'),
  batch: textKey('Apply to batch'),
  only: textKey('Only this file'),
};

export function CropScopeQuestion(props: { filename: string; onAnswer: (answer: ScopeAnswer) => void }) {
  const { t } = useLanguage();
  const { onAnswer } = props;
  const only = useRef<HTMLButtonElement>(null);
  useEffect(() => only.current?.focus(), []);
  useEffect(() => {
    const escape = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      onAnswer('keep-editing');
    };
    window.addEventListener('keydown', escape);
    return () => window.removeEventListener('keydown', escape);
  }, [onAnswer]);
  return (
    <div className="absolute inset-0 z-40 flex items-center justify-center bg-black/40 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="crop-scope-title"
        className="flex max-w-md flex-col gap-2 rounded-box bg-base-100 p-4 shadow-xl"
        data-testid="crop-scope-question"
      >
        <h2 id="crop-scope-title" className="font-semibold">
          {t(T.title)}
        </h2>
        <p className="text-sm break-words">{t(T.text, { filename: props.filename })}</p>
        <div className="mt-2 flex flex-wrap justify-end gap-2">
          <button type="button" className="btn btn-sm" onClick={() => onAnswer('keep-editing')}>
            {t(T.keepEditing)}
          </button>
          <button type="button" className="btn btn-sm" onClick={() => onAnswer('batch')}>
            {t(T.batch)}
          </button>
          <button ref={only} type="button" className="btn btn-sm btn-primary" onClick={() => onAnswer('only')}>
            {t(T.only)}
          </button>
        </div>
      </div>
    </div>
  );
}
