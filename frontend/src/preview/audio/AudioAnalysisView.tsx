// The picture of a sound beside its player: waveform, spectrogram, spectrum or level meters,
// worked out once from the decoded file and redrawn as the playhead moves.
import { useEffect, useRef, useState } from 'react';
import { useLanguage } from '../../ThemeChanger';
import { LimitedReadError, readLimited } from '../readLimited';
import { analyseAudio, type AudioAnalysis } from './analysis';
import { audioCaption, CANVAS_HEIGHT, CANVAS_WIDTH, paintAudioView, type AudioView } from './drawing';
import { ANALYSIS_OVER_LIMIT, analysisByteLimit, analysisPause } from './limits';

async function decode(blob: Blob): Promise<AudioAnalysis> {
  const Context =
    window.OfflineAudioContext ?? (window as unknown as { webkitOfflineAudioContext?: typeof OfflineAudioContext }).webkitOfflineAudioContext;
  // The context only decodes; its own length and rate do not bound the file's.
  const context = new Context(1, 1, 44100);
  const buffer = await context.decodeAudioData(await blob.arrayBuffer());
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, i) => buffer.getChannelData(i));
  return analyseAudio(channels, buffer.sampleRate);
}

export function AudioAnalysisView(props: {
  src: string | null;
  /** The file's size and length when known; either can pause the analysis. */
  bytes?: number;
  duration?: number;
  limitBytes: number;
  view: AudioView;
  /** The element playing the sound, for the playhead. */
  media?: HTMLMediaElement | null;
  testId?: string;
}) {
  const { t } = useLanguage();
  const canvas = useRef<HTMLCanvasElement>(null);
  const [analysis, setAnalysis] = useState<AudioAnalysis | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const paused = analysisPause(props.bytes, props.duration, props.limitBytes);

  useEffect(() => {
    setAnalysis(null);
    setMessage(null);
    if (!props.src || paused) return undefined;
    let gone = false;
    readLimited(props.src, analysisByteLimit(props.limitBytes), ANALYSIS_OVER_LIMIT, ANALYSIS_OVER_LIMIT)
      .then(decode)
      .then(
        (made) => !gone && setAnalysis(made),
        (failure: unknown) => {
          if (gone) return;
          if (failure instanceof LimitedReadError && failure.overLimit) setMessage(failure.message);
          else {
            // A sound the page cannot decode still plays; the view just stays empty.
            console.warn('Could not analyse the audio:', failure);
            setMessage(null);
          }
        },
      );
    return () => {
      gone = true;
    };
  }, [props.src, props.limitBytes, paused]);

  useEffect(() => {
    const context = canvas.current?.getContext('2d');
    if (!analysis || !context) return undefined;
    const ink = getComputedStyle(canvas.current!).color || '#888';
    const media = props.media;
    const draw = () => {
      const playhead = media && media.duration > 0 ? media.currentTime / media.duration : null;
      paintAudioView(context, analysis, props.view, playhead, t, ink);
    };
    draw();
    media?.addEventListener('timeupdate', draw);
    media?.addEventListener('seeked', draw);
    return () => {
      media?.removeEventListener('timeupdate', draw);
      media?.removeEventListener('seeked', draw);
    };
  }, [analysis, props.view, props.media, t]);

  const sentence = paused ?? message;
  return (
    <figure className="m-0 flex w-full flex-col items-center gap-1" data-testid={props.testId} data-audio-view={props.view}>
      {sentence ? (
        <p className="px-4 text-center text-xs">{t(sentence)}</p>
      ) : (
        <>
          <canvas ref={canvas} width={CANVAS_WIDTH} height={CANVAS_HEIGHT} className="h-auto max-h-40 w-full text-base-content" />
          {analysis && <figcaption className="text-xs opacity-70">{audioCaption(analysis, props.view, t)}</figcaption>}
        </>
      )}
    </figure>
  );
}
