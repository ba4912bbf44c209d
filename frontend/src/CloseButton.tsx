import type { ButtonHTMLAttributes } from 'react';
import { useLanguage } from './ThemeChanger';

/** The shared round close control; its label defaults to the translated "Close". */
export function CloseButton({ className, 'aria-label': ariaLabel, title, ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  const { t } = useLanguage();
  const label = ariaLabel ?? title ?? t('Close');
  return (
    <button {...rest} type="button" className={className ? `app-close-button ${className}` : 'app-close-button'} aria-label={label} title={label}>
      <svg aria-hidden="true" viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round">
        <path d="M6 6l12 12M18 6L6 18" />
      </svg>
    </button>
  );
}
