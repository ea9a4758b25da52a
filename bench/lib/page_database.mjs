// A second Dexie on the page's database, loaded beside the app's own copy. Its
// writes reach the app's live queries the way Dexie passes changes between
// copies in one window (a DOM event with the changed key ranges), so they
// redraw exactly what a write of the app itself would. In the page it is
// window.__wvq_db; a reload drops it.

import path from 'node:path';
import { root } from './namespace.mjs';

const dexieScript = path.join(root, 'control/frontend/node_modules/dexie/dist/dexie.js');

async function openDatabase() {
  const db = new window.Dexie('FileDatabase');
  db.version(1).stores({
    files: '[path+name+size+type], path, name, size, type, thumbnail',
    files_on_display: '[display_id+file_primary_key], display_id, file_primary_key, date_created, loading_data',
    displays: 'id, ip, mac, position, preview, group_id, name, status',
    display_groups: 'id, position',
  });
  await db.open();
  window.__wvq_db = db;
}

export async function openPageDatabase(page) {
  await page.addScriptTag({ path: dexieScript });
  await page.evaluate(openDatabase);
}

// Registers the addresses as displays "Display 1" ... in one group, in order.
export async function registerDisplays(page, ips, prefix = 'bench') {
  await page.evaluate(
    async ({ ips, prefix }) => {
      const db = window.__wvq_db;
      await db.display_groups.add({ id: `${prefix}-group`, position: 0 });
      await db.displays.bulkAdd(
        ips.map((ip, i) => ({
          id: `${prefix}-${String(i).padStart(3, '0')}`,
          ip,
          mac: null,
          position: i,
          preview: { currently_updating: false, url: null },
          group_id: `${prefix}-group`,
          name: `Display ${i + 1}`,
          status: null,
        })),
      );
    },
    { ips, prefix },
  );
}
