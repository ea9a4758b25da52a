// Puts displays into the page's registry without the add dialog, then loads
// the page afresh: its first poll pass probes them and lists the files of
// every display that answers, as at a program start.

const WAIT_MS = 60000;

export async function registerDisplays(page, displays) {
  await page.evaluate(
    (records) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('FileDatabase');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction(['display_groups', 'displays'], 'readwrite');
          tx.objectStore('display_groups').put({ id: 'test-group', position: 0 });
          for (const record of records) tx.objectStore('displays').put(record);
          tx.oncomplete = () => {
            db.close();
            resolve();
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    displays.map(({ name, address }, i) => ({
      id: `display-${String(i).padStart(2, '0')}`,
      ip: address,
      mac: null,
      position: i,
      preview: { currently_updating: false, url: null },
      group_id: 'test-group',
      name,
      status: null,
    })),
  );
  await page.reload();
  await page.getByText('Verbundene Bildschirme').waitFor({ timeout: WAIT_MS });
}

// The rows of a table of the page's database, as stored.
export function readTable(page, table) {
  return page.evaluate(
    (name) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('FileDatabase');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const all = open.result.transaction(name).objectStore(name).getAll();
          all.onsuccess = () => {
            open.result.close();
            resolve(all.result);
          };
        };
      }),
    table,
  );
}
