// The GIF job's frame rate and output width for the file in view.
import { useLanguage } from '../ThemeChanger';
import { GIF_WIDTH_LABELS, GIF_WIDTHS } from '../compression/gifEdit';
import { FRAME_RATE, GIF_FRAME_RATE_RANGE, OUTPUT_WIDTH } from './quickEditor';
import type { QuickEditorView } from './quickEditorFlow';
import type { QuickEditorScreen } from './useQuickEditorScreen';

export function GifSettings({ screen, view }: { screen: QuickEditorScreen; view: QuickEditorView }) {
  const { t } = useLanguage();
  const { finishing } = screen.state;
  if (!view.gif) return null;
  const { gif } = view.gif;
  return (
    <div className="flex flex-wrap items-end gap-3 text-xs" data-testid="gif-settings">
      <label className="flex flex-col gap-1">
        <span>{t(FRAME_RATE)}</span>
        <input
          type="number"
          className="input input-xs w-24"
          min={GIF_FRAME_RATE_RANGE.min}
          max={GIF_FRAME_RATE_RANGE.max}
          step={1}
          disabled={finishing}
          value={view.frameRateText}
          onChange={(event) => screen.dispatch({ type: 'frameRate', text: event.target.value })}
        />
      </label>
      <label className="flex flex-col gap-1">
        <span>{t(OUTPUT_WIDTH)}</span>
        <select
          className="select select-xs"
          disabled={finishing}
          value={gif.width}
          onChange={(event) => screen.dispatch({ type: 'gifWidth', width: event.target.value })}
        >
          {GIF_WIDTHS.map((width) => (
            <option key={width} value={width}>
              {t(GIF_WIDTH_LABELS[width]!)}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}
