export { createLogPublisher, PUBLISH_DELAY_MS, type LogPublisher } from './publisher';
export { sticksToBottom, STICK_DISTANCE_PX } from './scroll';
export { useLogPublisher } from './useLogPublisher';
export { LOG_SNAPSHOT_EVENT, useLogSnapshot, type LogSnapshot } from './useLogSnapshot';
