// A traced SVG shown inline, its shapes pickable one by one so the user can judge the tracing.
import { useEffect, useRef, useState } from 'react';
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import { sanitizeSvg, svgParts } from './svgSanitize';

const PART = textKey('Part {value} / {partCount}');

function paint(part: SVGGraphicsElement, state: 'selected' | 'hovered' | 'dimmed' | 'plain') {
  const style = part.style;
  style.opacity = state === 'dimmed' ? '0.18' : '';
  const marked = state === 'selected' || state === 'hovered';
  style.stroke = marked ? 'var(--color-primary)' : '';
  style.strokeWidth = state === 'selected' ? '2.5px' : state === 'hovered' ? '1.75px' : '';
  style.setProperty('vector-effect', marked ? 'non-scaling-stroke' : '');
  style.filter = marked ? 'drop-shadow(0 0 3px var(--color-primary))' : '';
  style.cursor = 'pointer';
}

export function InteractiveSvgPreview({ svg }: { svg: string }) {
  const { t } = useLanguage();
  const box = useRef<HTMLDivElement>(null);
  const parts = useRef<SVGGraphicsElement[]>([]);
  const [count, setCount] = useState(0);
  const [selected, setSelected] = useState<number | null>(null);
  const [hovered, setHovered] = useState<number | null>(null);

  useEffect(() => {
    const host = box.current;
    if (!host) return;
    const root = sanitizeSvg(svg);
    host.replaceChildren(...(root ? [document.importNode(root, true)] : []));
    parts.current = host.firstElementChild ? svgParts(host.firstElementChild) : [];
    setCount(parts.current.length);
    setSelected(null);
    setHovered(null);
  }, [svg]);

  useEffect(() => {
    parts.current.forEach((part, index) =>
      paint(part, index === selected ? 'selected' : index === hovered ? 'hovered' : selected !== null ? 'dimmed' : 'plain'),
    );
  }, [selected, hovered, count]);

  const indexOf = (target: EventTarget | null) => parts.current.indexOf(target as SVGGraphicsElement);
  const shown = selected ?? hovered;

  return (
    <div className="relative h-full w-full" data-testid="svg-preview" data-part-count={count}>
      <div
        ref={box}
        className="h-full w-full"
        onMouseOver={(event) => {
          const index = indexOf(event.target);
          setHovered(index >= 0 ? index : null);
        }}
        onMouseLeave={() => setHovered(null)}
        onClick={(event) => {
          const index = indexOf(event.target);
          setSelected(index >= 0 && index !== selected ? index : null);
        }}
      />
      {shown !== null && (
        <span className="badge badge-sm absolute bottom-2 left-2" data-testid="svg-part">
          {t(PART, { value: shown + 1, partCount: count })}
        </span>
      )}
    </div>
  );
}
