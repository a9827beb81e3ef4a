/* exported init */
// The headless shell starts in the overview, where no window has focus: leave it, then tell the
// test session that the shell is ready.
const {GLib} = imports.gi;
const Main = imports.ui.main;

class Extension {
    enable() {
        if (Main.layoutManager._startingUp)
            this._startup = Main.layoutManager.connect('startup-complete', () => this._ready());
        else
            this._ready();
    }

    disable() {
        if (this._startup)
            Main.layoutManager.disconnect(this._startup);
        this._startup = 0;
    }

    _ready() {
        Main.overview.hide();
        GLib.file_set_contents(`${GLib.get_user_runtime_dir()}/zanifa-shell-ready`, '');
    }
}

function init() {
    return new Extension();
}
