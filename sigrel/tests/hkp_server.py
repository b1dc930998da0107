# A key server for tests: answers HKP index and get requests on 127.0.0.1
# from the keys in a folder (<fingerprint>.asc with <fingerprint>.uids, one
# user id a line), printing its port first and logging "op search" lines.
# It ends with the test program that started it.
import http.server, os, sys, threading, time, urllib.parse

folder, log = sys.argv[1], sys.argv[2]
keys = {f[:-4]: open(os.path.join(folder, f)).read() for f in os.listdir(folder) if f.endswith('.asc')}
uids = {fpr: open(os.path.join(folder, fpr + '.uids'), encoding='utf-8').read().splitlines() for fpr in keys}

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        op, search = query.get('op', [''])[0], query.get('search', [''])[0]
        with open(log, 'a') as out:
            out.write(op + ' ' + search + '\n')
        wanted = search.lower().strip('<>')
        if op == 'get':
            found = [k for f, k in keys.items() if f.lower().endswith(wanted.removeprefix('0x'))]
            body = ''.join(found)
        else:  # a substring search over the user ids, as public servers do
            found = [f for f in keys if any(wanted in u.lower() for u in uids[f])]
            body = 'info:1:%d\n' % len(found) + ''.join(
                'pub:%s:22:255:1577836800::\n' % f +
                ''.join('uid:%s:1577836800::\n' % urllib.parse.quote(u, safe=' <>@()') for u in uids[f])
                for f in found)
        self.send_response(200 if found else 404)
        self.send_header('Content-Type', 'text/plain')
        self.end_headers()
        self.wfile.write(body.encode())
    def log_message(self, *args):
        pass

def end_with_parent(parent=os.getppid()):
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)

server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=end_with_parent, daemon=True).start()
server.serve_forever()
