// The flood of a request whose head never ends, shared by the controller's
// and the simulator's limit tests.

import net from 'node:net';

// Sends `head`, then up to `megabytes` of `filler` without a line break, as
// fast as the server takes it; resolves with what came back once the server
// has closed the connection (or everything was sent).
export function flood(head, filler, megabytes, { port = 8080, host = '127.0.0.1' } = {}) {
  return new Promise((resolve) => {
    const socket = net.connect(port, host);
    const chunk = Buffer.alloc(64 * 1024, filler);
    let sent = 0;
    let reply = '';
    const finish = () => {
      socket.destroy();
      resolve({ reply, sentMb: sent / 1048576 });
    };
    // Like curl, it stops sending once an answer has come.
    let answered = false;
    socket.on('data', (data) => {
      reply += data.toString('latin1');
      if (!answered) (answered = true), socket.end();
    });
    socket.once('close', finish);
    socket.on('error', () => {});
    // One chunk per turn of the event loop: in a tight loop of writes the
    // reply would only be read at the next drain, and what is counted would
    // be this loop's speed, not the server's.
    const pump = () => {
      if (answered) return;
      if (sent >= megabytes * 1048576) return socket.end();
      sent += chunk.length;
      if (socket.write(chunk)) setImmediate(pump);
      else socket.once('drain', pump);
    };
    socket.once('connect', () => {
      socket.write(head);
      pump();
    });
    setTimeout(finish, 20000).unref();
  });
}
