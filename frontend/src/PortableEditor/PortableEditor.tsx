// The file as it goes in and as it comes out, with the crop box fields and the trim range that
// shape it.
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import { afterClip, gripLeft } from '../preview/comparisonLayout';
import { AfterSide } from './AfterSide';
import { EditorBeforeSide } from './EditorBeforeSide';
import { EditorControls } from './EditorControls';
import { PlayToggle } from './PlayToggle';
import type { PortableEditorProps } from './portableEditorProps';
import { usePortableEditor } from './usePortableEditor';

const T = {
  comparison: textKey('Before and after comparison'),
};

export function PortableEditor(props: PortableEditorProps) {
  const { t } = useLanguage();
  const editor = usePortableEditor(props);
  const { kind, target, mode, layout, before, failed, sync, after, split, dispatch, refs } = editor;
  return (
    <section
      className="flex min-h-0 flex-1 flex-col gap-2"
      data-portable-preview="true"
      data-mode={mode ?? 'compress'}
      data-temporal={kind === 'video' || kind === 'audio'}
      data-layout={layout}
    >
      <div className="relative flex min-h-0 flex-1 gap-2">
        <EditorBeforeSide editor={editor} />
        {before.src && !failed && kind === 'video' && (
          <PlayToggle className="btn-sm absolute bottom-2 left-2 z-20" playing={sync.playing} onToggle={sync.toggle} />
        )}
        {target && (
          <AfterSide
            mediaRef={refs.after}
            audioRef={refs.afterAudio}
            paired={editor.pairedAudio}
            heldRef={refs.held}
            holding={sync.holding}
            overlayClip={layout === 'overlay' ? afterClip(split) : null}
            kind={editor.outputAs}
            format={target}
            listenMuted={editor.offered.listen && editor.listen !== 'after'}
            audioView={editor.audioView}
            sourceSrc={editor.sameAsSource ? editor.src : null}
            sourceBytes={props.file.size}
            limitBytes={props.limitBytes}
            output={after.output}
            stale={after.stale}
            loading={after.loading}
            paused={editor.waitingForLimit && !editor.hasFinal && !editor.sameAsSource}
            error={after.error}
            onShown={editor.hasFinal ? undefined : editor.live.acknowledge}
            converting={props.disabled}
          />
        )}
      </div>
      {layout === 'overlay' && (
        <div className="relative h-4" data-comparison={split}>
          <input
            type="range"
            className="absolute inset-0 w-full cursor-ew-resize opacity-0"
            aria-label={t(T.comparison)}
            min={0}
            max={100}
            step={1}
            value={split}
            onChange={(event) => dispatch({ type: 'choose', choice: { split: Number(event.target.value) } })}
          />
          <span className="pointer-events-none absolute top-0 h-4 w-1 -translate-x-1/2 rounded bg-primary" style={{ left: gripLeft(split) }} />
        </div>
      )}
      <EditorControls editor={editor} />
    </section>
  );
}
