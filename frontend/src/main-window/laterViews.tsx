// The main window's views that an empty window does not draw: the editor, the output panel, the
// crop and trim tools and the missing-tools prompt, with the decoders, players and tables behind
// them. Each is a chunk of its own, so the window's first paint waits for none of them; they
// load once the window has painted, and a view shown before its chunk is in keeps its place in
// the layout until it is.
import { lazy, Suspense, useEffect, type ComponentProps } from 'react';
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import { afterNextPaint } from '../shell/firstFrame';

const chunks = {
  editor: () => import('../PortableEditor/PortableEditor'),
  outputPanel: () => import('../preview/OutputPreviewPanel'),
  crop: () => import('../preview/crop/CropTool'),
  trim: () => import('../preview/trim/TrimTool'),
  missingTools: () => import('../toolSetup/MissingToolsPrompt'),
};

const LazyPortableEditor = lazy(() => chunks.editor().then((m) => ({ default: m.PortableEditor })));
const LazyOutputPreviewPanel = lazy(() => chunks.outputPanel().then((m) => ({ default: m.OutputPreviewPanel })));
const LazyCropTool = lazy(() => chunks.crop().then((m) => ({ default: m.CropTool })));
const LazyTrimToolButton = lazy(() => chunks.trim().then((m) => ({ default: m.TrimToolButton })));
const LazyMissingToolsPrompt = lazy(() => chunks.missingTools().then((m) => ({ default: m.MissingToolsPrompt })));

export function PortableEditor(props: ComponentProps<typeof LazyPortableEditor>) {
  return (
    <Suspense fallback={<section className="flex min-h-0 flex-1 flex-col gap-2" />}>
      <LazyPortableEditor {...props} />
    </Suspense>
  );
}

export function OutputPreviewPanel(props: ComponentProps<typeof LazyOutputPreviewPanel>) {
  return (
    <Suspense fallback={<section className="relative flex min-h-0 flex-1 flex-col rounded-box bg-base-200" />}>
      <LazyOutputPreviewPanel {...props} />
    </Suspense>
  );
}

/** The crop tool covers the window: nothing shows until it is in. */
export function CropTool(props: ComponentProps<typeof LazyCropTool>) {
  return (
    <Suspense fallback={null}>
      <LazyCropTool {...props} />
    </Suspense>
  );
}

const TRIM = textKey('Trim');

/** Until the trim tool is in, its button stands there disabled. */
export function TrimToolButton(props: ComponentProps<typeof LazyTrimToolButton>) {
  const { t } = useLanguage();
  return (
    <Suspense
      fallback={
        <button type="button" className="btn btn-xs self-start" title={t(TRIM)} disabled>
          {t(TRIM)}
        </button>
      }
    >
      <LazyTrimToolButton {...props} />
    </Suspense>
  );
}

export function MissingToolsPrompt(props: ComponentProps<typeof LazyMissingToolsPrompt>) {
  return (
    <Suspense fallback={null}>
      <LazyMissingToolsPrompt {...props} />
    </Suspense>
  );
}

/** Loads every later view's chunk; settles when all are in (a chunk that fails is logged). */
export async function loadLaterViews(): Promise<void> {
  await Promise.all(
    Object.values(chunks).map((load) => load().catch((error: unknown) => console.error('Could not load a view of the window:', error))),
  );
}

/** Loads the later views once the window has painted, so that none waits when first shown. */
export function useLaterViewsAfterPaint(): void {
  useEffect(() => afterNextPaint(() => void loadLaterViews()), []);
}
