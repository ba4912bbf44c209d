import { useCallback, useEffect, useRef, useState } from 'react';
import type { ActiveConversion } from '../engine/jobRunner';
import type { EngineFile } from '../engine/types';
import { failureText } from '../engine/errors';
import { textKey } from '../i18n/translate';
import { convertFileSrc } from '../shell/api';
import { callCommand } from '../shell/commands';
import { fs } from '../shell/components';
import { insideShell } from '../shell/invoke';
import { createLatestRequestRunner, type LatestRunner } from './latestRunner';
import { previewTrim, sampledPreviewBytes, stageArgs, timeStagePlan, type StageName } from './stagePlan';
import { applyPreviewSizeGuard, boundedPreviewEstimate, mayCopySource } from './sizeGuards';

export const LARGE_PAUSED = textKey('Automatic preview is paused for this large file. Convert to create the output.');
export const CANNOT_PREVIEW = textKey('This output cannot be previewed here.');

export interface LiveOutput {
  src: string;
  stage: StageName;
  tempFilePath?: string;
  bytes?: number;
  estimatedBytes?: number;
  /** Seconds of the source where this output begins (time stages). */
  start?: number;
  /** The source itself stands in for a sample whose estimate outgrew it. */
  sourcePreview?: boolean;
}

export interface LivePreviewRequest {
  file: EngineFile;
  path: string;
  format: string;
  args: string[];
  temporal: boolean;
  duration?: number;
  large: boolean;
  /** The source time the staged preview centres on; the trim start when unset. */
  position?: number;
}

// At most this many earlier outputs stay loaded beside the one shown, so that the element
// showing one can finish switching before its file goes.
const RETAINED = 3;

const loadEngine = () => import('../engine/batchRunner');
const loadJobs = () => import('../engine/jobRunner');

function release(output: LiveOutput): void {
  if (output.tempFilePath) void callCommand('remove_owned_temp_file', { filePath: output.tempFilePath }).catch(() => undefined);
  else if (output.src.startsWith('blob:')) URL.revokeObjectURL(output.src);
}

/**
 * The After side: the file really converted with the current arguments, in stages that get
 * better (a few frames, a short clip, a sample or the whole), one render at a time. `stop`
 * settles once the render's conversion has ended, so that Convert finds the slot free.
 */
export function useLivePreview(request: LivePreviewRequest | null): {
  output: LiveOutput | null;
  /** The output shown belongs to arguments that changed since. */
  stale: boolean;
  loading: boolean;
  error: string | null;
  stop: () => Promise<void>;
} {
  const [output, setOutput] = useState<LiveOutput | null>(null);
  const [loading, setLoading] = useState(false);
  const [stale, setStale] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const runner = useRef<LatestRunner<LivePreviewRequest> | null>(null);
  const shown = useRef<LiveOutput[]>([]);
  const conversion = useRef<ActiveConversion | null>(null);

  const make = useCallback(
    () =>
      createLatestRequestRunner<LivePreviewRequest, LiveOutput>({
        render: async (job, context) => {
          const [{ convertFile }, { beginConversionJob }] = await Promise.all([loadEngine(), loadJobs()]);
          const active = await beginConversionJob(insideShell());
          conversion.current = active;
          try {
            const trim = previewTrim(job.args);
            const trimEnd = trim.duration !== undefined ? trim.start + trim.duration : job.duration;
            const stages = job.temporal
              ? timeStagePlan({ trimStart: trim.start, trimEnd, position: job.position ?? trim.start, large: job.large })
              : [{ name: 'full' as const, start: 0, position: 0 }];
            for (const stage of stages) {
              if (context.cancelled) return;
              const outcome = await convertFile({
                file: job.file,
                selectedFormat: job.format,
                args: job.temporal ? stageArgs(job.args, stage) : job.args,
                local: insideShell(),
                originalFilePath: job.path,
                onLog: () => undefined,
              });
              if (outcome.kind !== 'single') throw new Error(CANNOT_PREVIEW);
              let made: LiveOutput;
              if ('tempFilePath' in outcome.output) {
                const tempFilePath = outcome.output.tempFilePath;
                await callCommand('allow_portable_preview', { path: tempFilePath });
                const bytes = await fs.stat(tempFilePath).then(
                  (info) => info.size,
                  () => undefined,
                );
                made = { src: convertFileSrc(tempFilePath), stage: stage.name, tempFilePath, bytes };
              } else {
                made = { src: outcome.output.url, stage: stage.name };
              }
              if (job.temporal) made.start = stage.start;
              const trimmed = trim.duration ?? (job.duration !== undefined ? job.duration - trim.start : undefined);
              if (stage.name !== 'full' && made.bytes !== undefined && stage.duration !== undefined && trimmed !== undefined) {
                made.estimatedBytes = sampledPreviewBytes(made.bytes, stage.duration, trimmed);
                const bound = boundedPreviewEstimate(made.estimatedBytes, job.file.size, mayCopySource(job.args, false));
                made = applyPreviewSizeGuard(made, bound, { src: convertFileSrc(job.path), bytes: job.file.size });
              }
              context.publish(made);
            }
          } finally {
            conversion.current = null;
            await active.finish().catch(() => undefined);
          }
        },
        cancel: async () => {
          await conversion.current?.cancel();
        },
        show: (made) => {
          shown.current = [made, ...shown.current];
          for (const old of shown.current.splice(RETAINED + 1)) release(old);
          setOutput(made);
          setStale(false);
          setError(null);
          if (made.stage === 'full' || made.stage === 'sample') setLoading(false);
        },
        dispose: release,
        onError: (failure) => {
          console.error('Preview update failed:', failure);
          setError(failureText(failure));
          setLoading(false);
        },
      }),
    [],
  );

  const key = request ? JSON.stringify({ p: request.path, f: request.format, a: request.args, d: request.duration, at: request.position }) : '';
  useEffect(() => {
    if (!request) return undefined;
    if (request.large && !request.temporal) {
      setError(LARGE_PAUSED);
      return undefined;
    }
    setLoading(true);
    setStale(true);
    const timer = setTimeout(() => {
      runner.current ??= make();
      runner.current.request(request);
    }, 100);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const stop = useCallback(async () => {
    const active = runner.current;
    runner.current = null;
    setLoading(false);
    await active?.close();
  }, []);

  // Closing the view ends the render and lets go of every output.
  useEffect(
    () => () => {
      void runner.current?.close().finally(() => {
        for (const old of shown.current) release(old);
        shown.current = [];
      });
    },
    [],
  );

  return { output, stale, loading, error, stop };
}
