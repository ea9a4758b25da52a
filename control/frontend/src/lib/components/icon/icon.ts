import type { Component } from 'svelte';
import type { LucideProps } from '@lucide/svelte';

/**
 * A line icon of the lucide set, imported by name from
 * "@lucide/svelte/icons/<name>" so that only the icons in use are bundled.
 * Menu options and dialog titles take one of these.
 */
export type IconComponent = Component<LucideProps>;
export type { LucideProps as IconProps };
