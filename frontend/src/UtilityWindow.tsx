import { useEffect, useRef, type HTMLAttributes } from 'react';
import { callCommand } from './shell/commands';
import { nativeBridge } from './shell/native';
import { createUtilityFitter, FITTED_WINDOWS } from './utilityFit';

/** The frame of the small utility windows; `update` and `right-click-setup` fit their native size to it. */
export function UtilityWindow({ children, className, ...rest }: HTMLAttributes<HTMLElement>) {
  const content = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const element = content.current;
    const label = nativeBridge()?.label;
    if (!element || label === undefined || !FITTED_WINDOWS.has(label)) return;
    const fitter = createUtilityFitter({
      measure: () => {
        const parent = element.parentElement;
        const style = parent ? getComputedStyle(parent) : null;
        const padding = style ? parseFloat(style.paddingTop) + parseFloat(style.paddingBottom) : 0;
        return element.getBoundingClientRect().height + (Number.isFinite(padding) ? padding : 0);
      },
      send: (height) => callCommand('fit_utility_window', { height }),
      requestFrame: (callback) => requestAnimationFrame(callback),
      cancelFrame: (handle) => cancelAnimationFrame(handle),
    });
    fitter.schedule();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => fitter.schedule()) : null;
    observer?.observe(element);
    void document.fonts?.ready.then(() => fitter.schedule());
    return () => {
      observer?.disconnect();
      fitter.stop();
    };
  }, []);

  return (
    <main {...rest} className={className ? `utility-window ${className}` : 'utility-window'}>
      <div ref={content} className="utility-content">
        {children}
      </div>
    </main>
  );
}
