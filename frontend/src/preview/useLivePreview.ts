import { useCallback, useEffect, useRef, useState } from 'react';
import type { ActiveConversion } from '../engine/jobRunner';
import { failureText } from '../engine/errors';
import { writeOwnedTempFile } from '../engine/tempFiles';
import { convertFileSrc } from '../shell/api';
import { callCommand } from '../shell/commands';
import { fs } from '../shell/components';
import { insideShell } from '../shell/invoke';
import { pdfPreviewPoster } from './document/pdfPoster';
import { createLatestRequestRunner, type LatestRunner } from './latestRunner';
import { releaseOutput, type LiveOutput, type ReleaseEffects } from './liveOutput';
import { OutputKeeper } from './outputKeeper';
import { readableFailure } from './failureLine';
import { STOP_WAIT_MS, withinTime } from './boundedWait';
import { LARGE_PAUSED, pausedForSize, renderLivePreview, type LivePreviewRequest, type RenderEffects } from './livePreviewRender';
import { loadEngine } from './loadEngine';
import { textKey } from '../i18n/translate';

export { CANNOT_PREVIEW } from './liveOutput';
export { LARGE_PAUSED } from './livePreviewRender';
export type { LiveOutput } from './liveOutput';
export type { LivePreviewRequest } from './livePreviewRender';

const loadJobs = () => import('../engine/jobRunner');

export const STOPPED_PAUSED = textKey('Automatic preview is paused after a stopped run. Change a setting to preview again.');

const pageEffects: ReleaseEffects = {
  revoke: (url) => URL.revokeObjectURL(url),
  remove: (path) => callCommand('remove_owned_temp_file', { filePath: path }),
};

const release = (output: LiveOutput) => releaseOutput(output, pageEffects);

// One closing chain for the page: a preview starts only once every earlier one has closed, so
// at most one preview conversion of the page runs at a time. A close that does not settle in
// time is no longer waited for: left in the chain, it would keep every later preview from starting.
let closing: Promise<void> = Promise.resolve();
const chainClose = (closed: Promise<void>) => {
  closing = closing.then(() => withinTime(() => closed, STOP_WAIT_MS)).then(() => undefined);
};

/** What makes two requests the same preview. */
const requestKey = (request: LivePreviewRequest & { limitBytes: number }) =>
  JSON.stringify({ p: request.path, f: request.format, a: request.args, d: request.duration, at: request.position, l: request.limitBytes });

/** Whether a render of `request` is the one the view wants; without a request none newer is coming. */
const isWanted = (request: LivePreviewRequest & { limitBytes: number }, wantedKey: string) => wantedKey === '' || requestKey(request) === wantedKey;

/**
 * The After side: the file really converted with the current arguments, in stages that get
 * better (a draft, a few frames or pages, a short clip, a sample or the whole), one render at a
 * time. `stop` settles once the render's conversion has ended, so that Convert finds the slot free.
 */
export function useLivePreview(request: (LivePreviewRequest & { limitBytes: number }) | null): {
  output: LiveOutput | null;
  /** The output shown belongs to arguments that changed since. */
  stale: boolean;
  loading: boolean;
  error: string | null;
  stop: () => Promise<void>;
  /** The After element now shows `output`: the outputs before it may be released. */
  acknowledge: (output: LiveOutput) => void;
} {
  const [output, setOutput] = useState<LiveOutput | null>(null);
  const [loading, setLoading] = useState(false);
  const [stale, setStale] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const runner = useRef<LatestRunner<LivePreviewRequest & { limitBytes: number }> | null>(null);
  const [shown] = useState(() => new OutputKeeper(release));
  const conversion = useRef<ActiveConversion | null>(null);
  const lastFile = useRef<string | undefined>(undefined);
  // Set by `stop`: a request whose start was already on its way (its timer or the closing chain)
  // must not start a render after it, or that render would take the slot Convert is about to use.
  const stopped = useRef(false);
  // The key of the request the view asks for now, which a render's outputs are compared with.
  const wanted = useRef('');
  // The key of the render in progress, and of one that `stop` ended before it finished: that
  // same request does not start again by itself (a document whose tool hangs would hang again
  // after Convert was cancelled), only a changed setting, file or target previews anew.
  const rendering = useRef<string | null>(null);
  const interrupted = useRef<string | null>(null);

  const make = useCallback(
    () =>
      createLatestRequestRunner<LivePreviewRequest & { limitBytes: number }, LiveOutput>({
        render: async (job, context) => {
          const [{ convertFile }, { beginConversionJob }] = await Promise.all([loadEngine(), loadJobs()]);
          const native = insideShell();
          const active = await beginConversionJob(native);
          conversion.current = active;
          rendering.current = requestKey(job);
          const admit = async (path: string) => {
            await callCommand('allow_portable_preview', { path });
            return convertFileSrc(path);
          };
          const effects: RenderEffects = {
            ...pageEffects,
            native,
            limitBytes: job.limitBytes,
            convert: ({ file, args }) => convertFile({ file, selectedFormat: job.format, args, local: native, onLog: () => undefined }),
            admit,
            size: (path) =>
              fs.stat(path).then(
                (info) => info.size,
                () => undefined,
              ),
            writeTemp: writeOwnedTempFile,
            gifMovie: (path) => callCommand('gif_preview_movie', { path }),
            samplePdf: (filePath, pages, poster) => callCommand('sample_pdf_preview', { filePath, pages, poster }),
            pdfPoster: async (file) => (await pdfPreviewPoster(file)).png,
            objectUrl: (blob) => URL.createObjectURL(blob),
            hasOutput: () => shown.holdsAny,
          };
          try {
            await renderLivePreview(job, context, effects);
          } finally {
            conversion.current = null;
            rendering.current = null;
            await active.finish().catch(() => undefined);
          }
        },
        cancel: async () => {
          await conversion.current?.cancel();
        },
        show: (made, job) => {
          shown.publish(made);
          setOutput(made);
          // The arguments may have changed since this render was asked for, its successor still
          // on its way to the runner: the output is shown, but as out of date and still loading.
          if (!isWanted(job, wanted.current)) return;
          setStale(false);
          setError(null);
          if (made.stage === 'full' || made.stage === 'sample') setLoading(false);
        },
        dispose: release,
        onError: (failure, job) => {
          console.error('Preview update failed:', failure);
          // A failure of arguments already changed is not theirs: their own render follows.
          if (!isWanted(job, wanted.current)) return;
          setError(readableFailure(failureText(failure)));
          setLoading(false);
        },
      }),
    [shown],
  );

  const key = request ? requestKey(request) : '';
  useEffect(() => {
    wanted.current = key;
    if (!request) return undefined;
    // Another file: what was made for the previous one is not shown again.
    const file = JSON.stringify([request.path, request.file.name, request.file.size ?? null]);
    if (lastFile.current !== undefined && lastFile.current !== file) {
      shown.forgetFile();
      setOutput(null);
    }
    lastFile.current = file;
    if (pausedForSize(request)) {
      setError(LARGE_PAUSED);
      return undefined;
    }
    if (interrupted.current === key) {
      setLoading(false);
      setError(STOPPED_PAUSED);
      return undefined;
    }
    interrupted.current = null;
    setLoading(true);
    setStale(true);
    stopped.current = false;
    let gone = false;
    // A shown output stays up a moment, so that a quick run of changes renders once.
    const timer = setTimeout(
      () => {
        void closing.then(() => {
          if (gone || stopped.current) return;
          runner.current ??= make();
          runner.current.request(request);
        });
      },
      shown.holdsAny ? 100 : 0,
    );
    return () => {
      gone = true;
      clearTimeout(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const stop = useCallback(async () => {
    const active = runner.current;
    runner.current = null;
    stopped.current = true;
    if (rendering.current !== null) interrupted.current = rendering.current;
    setLoading(false);
    const closed = (active?.close() ?? Promise.resolve()).finally(() => shown.keepOnlyShown());
    chainClose(closed);
    await closed;
  }, [shown]);

  // Closing the view ends the render and lets go of every output.
  useEffect(
    () => () => {
      const closed = (runner.current?.close() ?? Promise.resolve()).finally(() => shown.releaseAll());
      chainClose(closed);
    },
    [shown],
  );

  const acknowledge = useCallback((made: LiveOutput) => shown.acknowledge(made), [shown]);
  return { output, stale, loading, error, stop, acknowledge };
}
