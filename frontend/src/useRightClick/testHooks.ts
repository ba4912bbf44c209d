import { registerTestHook } from '../shell/automation';

/**
 * Offers the menu description to end-to-end tests under automation: the description the
 * screens send, built for the tools a test names, loaded only when a test asks for it.
 */
export function exposeShellMenuTestHooks(): void {
  registerTestHook('shellMenu', async (installedTools: string[] = []) => {
    const { buildShellMenu, MENU_LABEL_TEXTS } = await import('./menuDescription');
    return buildShellMenu({ labels: { ...MENU_LABEL_TEXTS }, installedTools, platform: 'linux_x86_64' });
  });
}
