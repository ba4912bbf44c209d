// Where the FFmpeg route still reads the tool location from, until it imports the core's module.
export * from '../toolLocation';
