export * from './database';
export * from './file_cache';
export * from './registry';
export * from './registry_live';
export { live_store } from './live';
export * from './display_status';
