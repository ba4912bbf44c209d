// The traced SVG of a raster picture, redone through the engine once the tracing settings have
// settled. It holds the window's conversion slot while it traces, so Convert calls `stop` first.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ActiveConversion } from '../engine/jobRunner';
import { EngineError, failureText } from '../engine/errors';
import { engineSource, type SourceParts } from '../engine/types';
import { callCommand } from '../shell/commands';
import { fs } from '../shell/components';
import { createSettledRunner, type SettledRunner } from './settledRunner';
import { OUTPUT_TEXT } from './outputPanel';
import { readableFailure } from './failureLine';
import { loadEngine } from './loadEngine';

export interface SvgPreviewRequest {
  file: SourceParts;
  path?: string;
  args: string[];
}

const SETTLE_MS = 350;
const loadJobs = () => import('../engine/jobRunner');

async function traceText(request: SvgPreviewRequest, hold: (active: ActiveConversion | null) => void): Promise<string> {
  const [{ convertFile }, { beginConversionJob }] = await Promise.all([loadEngine(), loadJobs()]);
  const active = await beginConversionJob(true);
  hold(active);
  try {
    const outcome = await convertFile({
      file: engineSource(request.file, request.path),
      selectedFormat: 'svg',
      args: request.args,
      local: true,
      onLog: () => undefined,
    });
    let text = '';
    if (outcome.kind === 'single' && 'tempFilePath' in outcome.output) {
      const { tempFilePath } = outcome.output;
      try {
        text = await fs.readTextFile(tempFilePath);
      } finally {
        await callCommand('remove_owned_temp_file', { filePath: tempFilePath }).catch(() => undefined);
      }
    } else if (outcome.kind === 'single' && 'url' in outcome.output) {
      const { url } = outcome.output;
      try {
        text = await (await fetch(url)).text();
      } finally {
        if (url.startsWith('blob:')) URL.revokeObjectURL(url);
      }
    }
    if (!text) throw new EngineError(OUTPUT_TEXT.noSvg);
    return text;
  } finally {
    hold(null);
    await active.finish().catch(() => undefined);
  }
}

/**
 * `key` names the state the request stands for; after `stop` the same state is not traced again
 * until it changes, so a conversion that took the slot does not set off a trace of the same
 * settings when it ends.
 */
export function useSvgLivePreview(
  request: SvgPreviewRequest | null,
  key: string,
): { svg: string | null; error: string | null; loading: boolean; stop: () => Promise<void> } {
  const [svg, setSvg] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const active = useRef<ActiveConversion | null>(null);
  const stoppedAt = useRef<string | null>(null);
  const runner = useRef<SettledRunner<SvgPreviewRequest> | null>(null);
  runner.current ??= createSettledRunner<SvgPreviewRequest, string>({
    delayMs: SETTLE_MS,
    run: (job) => traceText(job, (held) => (active.current = held)),
    show: (text) => {
      setSvg(text);
      setError(null);
    },
    dispose: () => undefined,
    onError: (failure) => {
      console.error('Preview update failed:', failure);
      setError(readableFailure(failureText(failure)));
    },
    cancel: async () => {
      await active.current?.cancel();
    },
    onBusy: setLoading,
  });

  const wanted = request !== null && key !== stoppedAt.current;
  useEffect(() => {
    if (!wanted || !request) {
      void runner.current?.leave();
      return;
    }
    stoppedAt.current = null;
    runner.current?.change(request);
    // The key stands for the request's contents.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wanted, key]);

  // A new record or target starts without the old picture.
  const record = request ? `${request.file.name}\u0000${request.path ?? ''}` : '';
  useEffect(() => {
    setSvg(null);
    setError(null);
  }, [record]);

  useEffect(() => () => void runner.current?.leave(), []);

  const stop = useCallback(async () => {
    stoppedAt.current = key;
    await runner.current?.leave();
  }, [key]);

  return { svg, error, loading, stop };
}
