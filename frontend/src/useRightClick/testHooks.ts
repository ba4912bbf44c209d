import { registerTestHook } from '../shell/automation';

/**
 * Offers the menu description to end-to-end tests under automation: the description the
 * screens send, built for the tools a test names and filtered by a stored visibility when it
 * names one, loaded only when a test asks for it.
 */
export function exposeShellMenuTestHooks(): void {
  registerTestHook('shellMenu', async (installedTools: string[] = [], visibility?: unknown) => {
    const [{ applyMenuVisibility, buildShellMenu, MENU_LABEL_TEXTS }, { toolRoutes }] = await Promise.all([
      import('./menuDescription'),
      import('../tools/toolRoutes'),
    ]);
    const menu = buildShellMenu({ labels: { ...MENU_LABEL_TEXTS }, routes: toolRoutes(), installedTools, platform: 'linux_x86_64' });
    return visibility === undefined ? menu : applyMenuVisibility(menu, visibility);
  });
}
