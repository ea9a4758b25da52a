export * from './database';
export * from './file_cache';
export * from './registry';
export * from './registry_document';
export * from './registry_live';
export * from './registry_snapshot';
export { kept_live_views, live_store } from './live';
export * from './display_status';
export * from './registry_merge';
