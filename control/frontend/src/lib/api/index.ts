export * from './request';
export * from './shell';
export * from './paths';
export * from './status';
export * from './operations';
export * from './storage';
export * from './schedule';
