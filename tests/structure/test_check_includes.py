#!/usr/bin/env python3
"""Each row is one source file in an otherwise clean tree: the check must refuse it
(naming the rule) or accept it. The project's own tree must pass."""

import os
import subprocess
import sys
import tempfile

SCRIPT = sys.argv[1]

# (path below src/, content, the rule's words in the report, or None: accepted)
ROWS = [
    # a link object of its own, anywhere above the door
    ("core/update/writer.h", "struct W {\n  USB_HID link_; // its own link\n};\n",
     "makes a USB_HID object"),
    ("core/sensortest/engine.cpp", "void f() {\n  USB_HID link;\n  link.sendCommand(1);\n}\n",
     "makes a USB_HID object"),
    ("cli/cmd.cpp", "auto l = std::make_unique<USB_HID>();\n", "makes a USB_HID object"),
    ("gui/app/page.cpp", "void f() { USB_HID().closeDevice(); }\n", "makes a USB_HID object"),
    # handed a link: fine
    ("core/update/writer.cpp", "int sendEnterLoader(USB_HID& link);\n", None),
    ("core/keyregions/t.cpp", "USB_HID& link = ctx.link();\n", None),
    # process-wide accessors
    ("core/sensortest/engine.cpp", "const DeviceInfo* info = deviceInfo();\n",
     "process-wide accessor"),
    ("cli/cmd_params.cpp", "Param* p = currentParam();\n", "process-wide accessor"),
    ("core/params/files.cpp", "Collect* f = currentFacade();\n", "process-wide accessor"),
    ("gui/signal/p.cpp", "int m = coordinateRange ( )->maxCoordinate;\n",
     "process-wide accessor"),
    ("core/session/s.cpp", "Param* p = currentParam();\n", None),
    ("core/device/c.cpp", "DeviceInfo* deviceInfo() { return nullptr; }\n", None),
    # members of the same name, comments and texts are not the accessors
    ("core/sensortest/engine.cpp", "const DeviceInfo& d = session_.facade()->info();\n"
     "int n = facade->pointList().count; // not deviceInfo() but the facade's\n"
     "const char* t = \"deviceInfo() is not called here\";\n", None),
    ("core/update/u.cpp", "/* the old code called\n   deviceInfo() here */\nint x;\n", None),
    # the connection's internals belong to link/ and session/
    ("core/device/c.cpp", "int r = USB_HID::queryFeature(0x50, a);\n", "link's statics"),
    ("gui/app/w.cpp", "DeviceOperation op(deviceLock());\n", "connection's internals"),
    ("core/session/s.cpp", "DeviceOperation op(deviceLock());\n", None),
    # device-facing classes
    ("core/params/block.h", "class Param : public USB_HID, public FacadeCompanion {};\n", None),
    ("core/upload/x.h", "class Sender : public USB_HID {};\n", "derives from USB_HID"),
    # the floors
    ("core/link/x.cpp", '#include "core/session/device_session.h"\n', "includes the higher"),
    ("core/sensortest/x.cpp", '#include "core/calibration/calibration_math.h"\n',
     "on its own floor"),
    ("core/sensortest/x.cpp", '#include "core/params/param_block.h"\n', None),
    # pages reach each other through the window context
    ("gui/update/update_page.cpp", '#include "gui/keyregions/keys_page.h"\n',
     "a page includes another page"),
    ("gui/keyregions/keys_page.h", '#include "gui/params/params_page.h"\n',
     "a page includes another page"),
    ("gui/update/update_page.cpp", '#include "gui/update/update_page.h"\n'
     '#include "gui/app/window_context.h"\n#include "gui/keyregions/userinterface.h"\n', None),
    ("gui/app/kycontroller.cpp", '#include "gui/params/params_page.h"\n', None),
]


def run(src):
    p = subprocess.run([sys.executable, SCRIPT, "--src", src], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def main():
    failures = []
    for path, content, rule in ROWS:
        with tempfile.TemporaryDirectory() as d:
            full = os.path.join(d, path)
            os.makedirs(os.path.dirname(full))
            with open(full, "w") as f:
                f.write(content)
            code, out = run(d)
            if rule is None and code != 0:
                failures.append("%s: refused although it keeps the rules:\n%s" % (path, out))
            elif rule is not None and (code != 1 or rule not in out or path not in out):
                failures.append("%s: not refused for '%s' (exit %d):\n%s%s" %
                                (path, rule, code, content, out))
    code, out = run(os.path.join(os.path.dirname(os.path.dirname(SCRIPT)), "src"))
    if code != 0:
        failures.append("the project's own tree breaks the rules:\n" + out)
    for f in failures:
        print("FAIL " + f)
    print("%d passed, %d failed" % (len(ROWS) + 1 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
