"""A scripted systemd for the library's D-Bus service-manager backend: a
python-dbusmock template that answers LoadUnit, GetUnit, StartUnit and StopUnit
as systemd does (jobs that run for a while, the unit's LoadState and
ActiveState, systemd's error names), and that the test scripts through the
mock interface: AddMockUnit, SetActiveState, Refuse, SetJobOutcome.
"""
import dbus
from gi.repository import GLib

from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.freedesktop.systemd1'
MAIN_OBJ = '/org/freedesktop/systemd1'
MAIN_IFACE = 'org.freedesktop.systemd1.Manager'
UNIT_IFACE = 'org.freedesktop.systemd1.Unit'
JOB_IFACE = 'org.freedesktop.systemd1.Job'
SYSTEM_BUS = True


def load(mock, _parameters):
    mock.next_job = 1
    mock.units = {}
    mock.refusals = {}       # method -> (D-Bus error name, message), once
    mock.job_ms = 50         # how long a job runs
    mock.start_result = 'active'
    mock.AddProperties(MAIN_IFACE, {'Version': '252'})


def unit_path(name):
    # systemd's escaping of unit names in object paths
    return MAIN_OBJ + '/unit/' + ''.join(c if c.isalnum() else '_%02x' % ord(c) for c in name)


def refuse(self, method):
    if method in self.refusals:
        name, message = self.refusals.pop(method)
        raise dbus.exceptions.DBusException(message, name=name)


def unit_object(self, name):
    path = self.units.get(str(name))
    if path is None:
        raise dbus.exceptions.DBusException(f'Unit {name} not loaded.', name='org.freedesktop.systemd1.NoSuchUnit')
    return mockobject.objects[path]


def set_active(unit, state):
    unit.UpdateProperties(UNIT_IFACE, {'ActiveState': state})


def run_job(self, name, transient, final):
    """A job object that exists while the job runs; the unit ends in final."""
    job_id = self.next_job
    self.next_job += 1
    path = f'{MAIN_OBJ}/job/{job_id}'
    unit = unit_object(self, name)
    if unit.Get(UNIT_IFACE, 'LoadState') == 'masked':
        raise dbus.exceptions.DBusException(f'Unit {name} is masked.', name='org.freedesktop.systemd1.UnitMasked')
    set_active(unit, transient)
    self.AddObject(path, JOB_IFACE, {'Id': dbus.UInt32(job_id), 'Unit': (name, self.units[str(name)]),
                                     'State': 'running'}, [])

    def finish():
        set_active(unit, final)
        self.RemoveObject(path)
        self.EmitSignal(MAIN_IFACE, 'JobRemoved', 'uoss', [job_id, path, name, 'done'])
        return False
    GLib.timeout_add(self.job_ms, finish)
    return path


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def LoadUnit(self, name):
    refuse(self, 'LoadUnit')
    if str(name) not in self.units:
        # systemd loads any name; one without a unit file is "not-found".
        self.AddMockUnit(name, 'not-found', 'inactive')
    return self.units[str(name)]


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def GetUnit(self, name):
    refuse(self, 'GetUnit')
    unit_object(self, name)
    return self.units[str(name)]


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o')
def StartUnit(self, name, mode):
    refuse(self, 'StartUnit')
    if unit_object(self, name).Get(UNIT_IFACE, 'LoadState') == 'not-found':
        raise dbus.exceptions.DBusException(f'Unit {name} not found.', name='org.freedesktop.systemd1.NoSuchUnit')
    return run_job(self, name, 'activating', self.start_result)


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o')
def StopUnit(self, name, mode):
    refuse(self, 'StopUnit')
    return run_job(self, name, 'deactivating', 'inactive')


@dbus.service.method(MOCK_IFACE, in_signature='sss')
def AddMockUnit(self, name, load_state, active_state):
    path = unit_path(str(name))
    if path in mockobject.objects:
        self.RemoveObject(path)
    self.units[str(name)] = path
    self.AddObject(path, UNIT_IFACE, {'Id': name, 'LoadState': load_state, 'ActiveState': active_state,
                                      'SubState': 'dead'}, [])


@dbus.service.method(MOCK_IFACE, in_signature='ss')
def SetActiveState(self, name, state):
    set_active(unit_object(self, name), state)


@dbus.service.method(MOCK_IFACE, in_signature='sss')
def Refuse(self, method, error_name, message):
    """The next call of method fails with error_name; an empty name takes that back."""
    if error_name:
        self.refusals[str(method)] = (str(error_name), str(message))
    else:
        self.refusals.pop(str(method), None)


@dbus.service.method(MOCK_IFACE, in_signature='us')
def SetJobOutcome(self, job_ms, start_result):
    self.job_ms = int(job_ms)
    self.start_result = str(start_result)
