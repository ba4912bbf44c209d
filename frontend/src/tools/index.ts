// Which tools a conversion needs, which are installed, and what the installed ones allow.
export * from './toolIds';
export { stepTools, conversionTools } from './stepTools';
export * from './toolAvailability';
export * from './toolRoutes';
export type { ToolRouteGroup, ToolRouteTable } from './routeTableBuild';
export * from './installedTools';
export * from './passThrough';
export * from './text';
