// Drags in the display list as a hand does them: press a grip, move a
// little, and the drag library takes over.

import { waitFor } from './harness.mjs';

/**
 * The element's box once it has kept its place for one probe: cards and
 * groups slide into place for a moment after a drop or a new header.
 */
export async function standingStill(locator, describe) {
  let box = null;
  await waitFor(
    async () => {
      const last = box;
      box = await locator.boundingBox();
      return last && JSON.stringify(last) === JSON.stringify(box);
    },
    { timeoutMs: 10000, intervalMs: 100, describe: () => describe },
  );
  return box;
}

/**
 * Presses the grip at its centre once it stands still and moves a little,
 * which starts a drag; resolves once the library draws the dragged copy.
 * Returns where the grip was pressed.
 */
export async function startDrag(page, grip) {
  const handle = await standingStill(grip, 'the grip to stand still');
  const x = handle.x + handle.width / 2;
  const y = handle.y + handle.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y + 20, { steps: 4 });
  await page.locator('#dnd-action-dragged-el').waitFor({ timeout: 3000 });
  return { x, y };
}
