// Where the FFmpeg route still reads a picture's type and turn from, until it imports the core's module.
export * from '../../pictures/imageTypes';
