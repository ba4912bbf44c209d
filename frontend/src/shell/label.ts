// The label of the window this page runs in, as the native bridge script announces it.
// Outside the shell (a plain browser) the page counts as `vxl-window`.
export function windowLabel(): string {
  const bridge = (globalThis as { __VXL__?: { label?: unknown } }).__VXL__;
  return typeof bridge?.label === 'string' ? bridge.label : 'vxl-window';
}
