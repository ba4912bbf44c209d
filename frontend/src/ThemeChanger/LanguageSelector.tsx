import { useEffect, useId } from 'react';
import { supportedLanguages } from '../i18n/languages';
import { useLanguage } from './LanguageProvider';

function LanguageIcon() {
  return (
    <svg
      aria-hidden="true"
      viewBox="0 0 24 24"
      width="16"
      height="16"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      <circle cx="12" cy="12" r="9" />
      <path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18" />
    </svg>
  );
}

export interface LanguageSelectorProps {
  inDialog?: boolean;
  bordered?: boolean;
}

/** The language drop-down; the page-level one steps aside while a dialog shows its own. */
export function LanguageSelector({ inDialog = false, bordered = false }: LanguageSelectorProps) {
  const { t, preference, chooseLanguage, ready, saveError, registerDialogSelector, dialogSelectorCount } = useLanguage();
  const id = useId();

  useEffect(() => (inDialog ? registerDialogSelector() : undefined), [inDialog, registerDialogSelector]);

  if (!inDialog && dialogSelectorCount > 0) return null;

  const label = t('Language');
  const selectClass = bordered ? 'select select-bordered w-full' : 'select select-sm select-ghost rounded-full';
  return (
    <div className={bordered ? 'flex w-full flex-col gap-1' : 'inline-flex flex-col gap-1'}>
      <label htmlFor={id} className="inline-flex items-center gap-2">
        <LanguageIcon />
        <span className="sr-only">{label}</span>
        <select
          id={id}
          className={selectClass}
          aria-label={label}
          data-language-selector=""
          value={preference}
          disabled={!ready}
          onChange={(event) => chooseLanguage(event.target.value)}
        >
          <option value="system">{t('System default')}</option>
          {supportedLanguages.map(({ code, name }) => (
            <option key={code} value={code} lang={code}>
              {name}
            </option>
          ))}
        </select>
      </label>
      {saveError && (
        <p role="status" className="text-xs text-error">
          {t('Language changed. Your preference could not be saved.')}
        </p>
      )}
    </div>
  );
}
