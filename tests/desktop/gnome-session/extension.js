/* exported init */
// The headless shell starts in the overview, where no window has focus: leave it, then tell the
// test session that the shell is ready, and where its XWayland display is (none without one).
// The tests also look through it at what the shell shows: focus a window, read the HUD and the
// top-bar indicator, pick an indicator item.
const {Gio, GLib} = imports.gi;
const Main = imports.ui.main;
const PopupMenu = imports.ui.popupMenu;

const TEST_XML = `
<node>
  <interface name="app.zanifa.TestSession">
    <method name="Activate">
      <arg type="s" direction="in" name="wmClass"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="Hud"><arg type="(bsii)" direction="out" name="hud"/></method>
    <method name="Indicator"><arg type="(sas)" direction="out" name="indicator"/></method>
    <method name="PickItem">
      <arg type="s" direction="in" name="label"/>
      <arg type="b" direction="out" name="found"/>
    </method>
  </interface>
</node>`;

class Extension {
    enable() {
        this._dbus = Gio.DBusExportedObject.wrapJSObject(TEST_XML, this);
        this._dbus.export(Gio.DBus.session, '/app/zanifa/TestSession');
        if (Main.layoutManager._startingUp)
            this._startup = Main.layoutManager.connect('startup-complete', () => this._ready());
        else
            this._ready();
    }

    disable() {
        this._dbus.unexport();
        if (this._startup)
            Main.layoutManager.disconnect(this._startup);
        this._startup = 0;
    }

    _ready() {
        Main.overview.hide();
        const x11 = `DISPLAY=${GLib.getenv('DISPLAY') ?? ''}\nXAUTHORITY=${GLib.getenv('XAUTHORITY') ?? ''}\n`;
        GLib.file_set_contents(`${GLib.get_user_runtime_dir()}/zanifa-shell-ready`, x11);
    }

    Activate(wmClass) {
        const win = global.display.list_all_windows().find(w => w.get_wm_class() === wmClass);
        if (!win)
            return false;
        win.activate(global.get_current_time());
        // Only once it has the keyboard: a window not yet shown takes it later.
        return global.display.focus_window === win;
    }

    Hud() {
        const hud = Main.layoutManager.uiGroup.get_children().find(a => a.name === 'zanifa-hud');
        if (!hud)
            return [false, '', 0, 0];
        const [x, y] = hud.get_position();
        return [hud.visible, hud.text, Math.round(x), Math.round(y)];
    }

    _items() {
        const indicator = Main.panel.statusArea['zanifa-indicator'];
        return indicator
            ? indicator.menu._getMenuItems().filter(i => i.label && !(i instanceof PopupMenu.PopupSeparatorMenuItem))
            : null;
    }

    Indicator() {
        const indicator = Main.panel.statusArea['zanifa-indicator'];
        const items = this._items();
        if (!indicator || !items)
            return ['', []];
        const title = indicator.get_child_at_index(0)?.text ?? '';
        return [title, items.map(i => i.label.text)];
    }

    PickItem(label) {
        const item = (this._items() ?? []).find(i => i.label.text === label);
        if (!item)
            return false;
        item.activate(null);
        return true;
    }
}

function init() {
    return new Extension();
}
