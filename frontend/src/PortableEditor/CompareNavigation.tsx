// Steps through a batch while the editor shows one of its files.
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';

const T = {
  back: textKey('Back to files'),
  previous: textKey('Previous file'),
  next: textKey('Next file'),
};

export function CompareNavigation(props: {
  index: number;
  count: number;
  name: string;
  disabled: boolean;
  onBack: () => void;
  onSelect: (index: number) => void;
}) {
  const { t } = useLanguage();
  const { index, count } = props;
  return (
    <div className="flex items-center gap-2 text-xs" data-testid="compare-navigation">
      <button type="button" className="btn btn-xs" onClick={props.onBack}>
        {t(T.back)}
      </button>
      <button
        type="button"
        className="btn btn-xs"
        aria-label={t(T.previous)}
        title={t(T.previous)}
        disabled={props.disabled || index <= 0}
        onClick={() => props.onSelect(index - 1)}
      >
        ‹
      </button>
      <span className="min-w-0 flex-1 truncate text-center" title={props.name}>
        {props.name} · {index + 1} / {count}
      </span>
      <button
        type="button"
        className="btn btn-xs"
        aria-label={t(T.next)}
        title={t(T.next)}
        disabled={props.disabled || index >= count - 1}
        onClick={() => props.onSelect(index + 1)}
      >
        ›
      </button>
    </div>
  );
}
