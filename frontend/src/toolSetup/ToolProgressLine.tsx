import { useLanguage } from '../ThemeChanger';
import { progressLine } from './plan';
import type { InstallProgress } from '../shell/toolRecords';

/** One tool's install progress: its phase text and, while it works, a bar. */
export function ToolProgressLine({ progress }: { progress: InstallProgress | undefined }) {
  const { t } = useLanguage();
  if (!progress) return null;
  const line = progressLine(progress);
  return (
    <div className="flex flex-col gap-1 text-xs" data-testid={`tool-progress-${progress.tool}`}>
      <span className={progress.phase === 'failed' ? 'text-error' : 'opacity-80'}>{t(line.text, line.values)}</span>
      {line.bar === 'none' ? null : typeof line.bar === 'number' ? (
        <progress className="progress progress-primary h-1.5 w-full" value={line.bar} max={100} />
      ) : (
        <progress className="progress progress-primary h-1.5 w-full" />
      )}
    </div>
  );
}
