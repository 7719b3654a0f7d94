"""The page in headless Chromium, driven through WebDriver: what a technician
does with it, with a screenshot of every view saved for people to look at."""
import os
import re
import shutil
import tempfile
import time

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.select import Select
from selenium.webdriver.support.ui import WebDriverWait

SHOTS = os.environ.get("ZMR_UI_SCREENSHOTS", "screenshots")


@pytest.fixture
def browser():
    profile = tempfile.mkdtemp(prefix="zmr-ui-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("ZMR_CHROMIUM", "/usr/bin/chromium")
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", f"--user-data-dir={profile}", "--window-size=1280,900"]:
        options.add_argument(flag)
    service = Service(executable_path=os.environ.get("ZMR_CHROMEDRIVER", "/usr/bin/chromedriver"))
    driver = webdriver.Chrome(options=options, service=service)
    driver.set_page_load_timeout(30)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def shot(driver, name):
    os.makedirs(SHOTS, exist_ok=True)
    # The whole page, as tall as its content.
    height = driver.execute_script("return document.documentElement.scrollHeight")
    driver.set_window_size(1280, max(700, min(height + 160, 2400)))
    driver.save_screenshot(os.path.join(SHOTS, f"{name}.png"))
    driver.set_window_size(1280, 900)


def wait(driver, condition, timeout=20):
    return WebDriverWait(driver, timeout).until(condition)


def open_page(driver, ui):
    driver.get(ui.url)
    wait(driver, lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
    # The token left the address bar for a cookie.
    assert "token" not in driver.current_url


def tab(driver, view):
    driver.find_element(By.CSS_SELECTOR, f'.tab[data-view="{view}"]').click()


def banner(driver):
    return driver.find_element(By.ID, "banner")


def test_technician_edits_the_device_name(ui, browser):
    d = browser
    open_page(d, ui)
    # Search: the progress shows, then the devices.
    # The simulated devices answer at once: watch the progress state as it
    # changes instead of hoping to catch it on screen.
    d.execute_script("""
        window.sawProgress = false;
        const progress = document.getElementById('search-progress');
        const button = document.getElementById('search-button');
        new MutationObserver(() => {
            if (!progress.hidden && button.disabled) window.sawProgress = true;
        }).observe(progress, {attributes: true});
    """)
    d.find_element(By.ID, "search-button").click()
    wait(d, lambda d: not d.find_element(By.ID, "found-table").get_attribute("hidden"))
    assert d.execute_script("return window.sawProgress"), "the search showed no progress"
    assert d.find_element(By.ID, "search-button").is_enabled()
    assert not d.find_element(By.ID, "search-progress").is_displayed()
    rows = d.find_elements(By.CSS_SELECTOR, "#found-table tbody tr")
    assert len(rows) == 3
    # Store the first device with a password typed into a masked field.
    rows[0].find_element(By.CSS_SELECTOR, "input[type=checkbox]").click()
    pw = d.find_element(By.CSS_SELECTOR, "#store-fields [data-secret=password]")
    assert pw.get_attribute("type") == "password"
    pw.send_keys("bench-secret")
    shot(d, "devices")
    d.find_element(By.CSS_SELECTOR, '#store-form button[data-add="false"]').click()
    wait(d, lambda d: "Stored:" in banner(d).text)
    wait(d, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#stored-table tbody tr")) == 1)
    cells = [c.text for c in d.find_elements(By.CSS_SELECTOR, "#stored-table tbody tr td")]
    assert cells[5] == "set" and cells[6] == "–"
    # No secret ever went into a URL.
    urls = d.execute_script("return performance.getEntriesByType('resource').map(e => e.name)")
    assert urls and not any("bench-secret" in u for u in urls)

    # Channel 0's profiles, then its active profile in the editor.
    tab(d, "channels")
    wait(d, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#channel-table tbody tr")) == 3)
    d.find_element(By.CSS_SELECTOR, "#channel-table tbody tr button").click()
    wait(d, lambda d: d.find_elements(By.CSS_SELECTOR, "#profile-table tr.active-profile"))
    shot(d, "channels")
    active = d.find_element(By.CSS_SELECTOR, "#profile-table tr.active-profile")
    active.find_element(By.XPATH, ".//button[text()='Edit']").click()
    name = wait(d, EC.visibility_of_element_located((By.CSS_SELECTOR, 'fieldset[data-element="NETWORK"] [data-attribute="device_name"]')))
    # The right control per value.
    assert d.find_element(By.CSS_SELECTOR, '[data-attribute="address_type"]').tag_name == "select"
    assert d.find_element(By.CSS_SELECTOR, '[data-attribute="port"]').get_attribute("type") == "number"
    secret = d.find_element(By.CSS_SELECTOR, 'fieldset[data-element="CONFIG_PROTECTION"] [data-attribute="password"]')
    assert secret.get_attribute("type") == "password"
    for control in d.find_elements(By.CSS_SELECTOR, "#editor-form [data-attribute]"):
        assert d.find_elements(By.CSS_SELECTOR, f'label[for="{control.get_attribute("id")}"]'), "a control without a label"
    name.clear()
    name.send_keys("Bench 7")
    shot(d, "profile-editor")
    d.find_element(By.ID, "editor-write").click()
    wait(d, lambda d: "Written to profile" in banner(d).text)
    assert 'device_name="Bench 7"' in ui.zmr("config", "get", "0").stdout

    # A value the converter refuses: its error at that field, nothing written.
    before = ui.zmr("config", "get", "0").stdout
    # A number field takes an exponent; the converter reads plain numbers only.
    port = d.find_element(By.CSS_SELECTOR, '[data-attribute="port"]')
    port.clear()
    port.send_keys("1e5")
    d.find_element(By.ID, "editor-check").click()
    error = wait(d, EC.visibility_of_element_located((By.ID, f'{port.get_attribute("id")}-error')))
    assert error.text == "Illegal attribute value '1e5' for attribute 'port'."
    assert port.get_attribute("aria-invalid") == "true"
    d.find_element(By.ID, "editor-write").click()
    wait(d, lambda d: "nothing was written" in banner(d).text or error.is_displayed())
    shot(d, "profile-editor-error")
    assert ui.zmr("config", "get", "0").stdout == before

    # The raw view holds the same document.
    d.find_element(By.ID, "mode-raw").click()
    raw = d.find_element(By.ID, "raw-text").get_attribute("value")
    assert 'device_name="Bench 7"' in raw and raw.startswith('<?xml version="1.0" encoding="ISO-8859-1"?>')


def test_write_refuses_a_change_made_since_the_read(ui, browser):
    d = browser
    open_page(d, ui)
    tab(d, "editor")
    wait(d, lambda d: len(Select(d.find_element(By.ID, "editor-profile")).options) > 0)
    d.find_element(By.CSS_SELECTOR, "#editor-pick button[type=submit]").click()
    name = wait(d, EC.visibility_of_element_located((By.CSS_SELECTOR, 'fieldset[data-element="PROFILE_INFO"] [data-attribute="name"]')))
    other = re.sub(r'(<PROFILE_INFO\s+name=")[^"]*', r"\1Changed elsewhere", ui.zmr("config", "get", "0").stdout)
    open(f"{ui.home}/other.xml", "w", encoding="latin-1").write(other)
    assert ui.zmr("config", "set", "0", f"{ui.home}/other.xml").returncode == 0
    name.clear()
    name.send_keys("Mine")
    d.find_element(By.ID, "editor-write").click()
    problem = wait(d, EC.visibility_of_element_located((By.ID, "editor-problem")))
    assert "changed since the page read it" in problem.text
    assert "Changed elsewhere" in ui.zmr("config", "get", "0").stdout


def test_clear_confirms_naming_the_profile(ui, browser):
    d = browser
    open_page(d, ui)
    tab(d, "channels")
    wait(d, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#channel-table tbody tr")) == 3)
    d.find_elements(By.CSS_SELECTOR, "#channel-table tbody tr button")[2].click()
    row = wait(d, lambda d: d.find_element(By.CSS_SELECTOR, '#profile-table tr[data-profile="0"]'))
    name = row.find_elements(By.TAG_NAME, "td")[1].text
    row.find_element(By.XPATH, ".//button[text()='Clear']").click()
    dialog = wait(d, EC.visibility_of_element_located((By.ID, "confirm-dialog")))
    assert f"profile 0 “{name}”" in dialog.text
    shot(d, "clear-confirmation")
    dialog.find_element(By.CSS_SELECTOR, 'button[value="cancel"]').click()
    assert "(empty)" not in d.find_element(By.CSS_SELECTOR, '#profile-table tr[data-profile="0"]').text
    row.find_element(By.XPATH, ".//button[text()='Clear']").click()
    wait(d, EC.visibility_of_element_located((By.ID, "confirm-ok"))).click()
    # A protected profile asks for its password in a masked field.
    wait(d, lambda d: "cleared" in banner(d).text or d.find_element(By.ID, "password-dialog").is_displayed())
    if d.find_element(By.ID, "password-dialog").is_displayed():
        d.find_element(By.ID, "password-input").send_keys("rack-admin")
        d.find_element(By.CSS_SELECTOR, '#password-form button[value="ok"]').click()
    wait(d, lambda d: "cleared" in banner(d).text)
    wait(d, lambda d: "(empty)" in d.find_element(By.CSS_SELECTOR, '#profile-table tr[data-profile="0"]').text)


def test_network_chart_scan_and_keys(ui, browser):
    d = browser
    open_page(d, ui)
    tab(d, "network")
    wait(d, lambda d: len(Select(d.find_element(By.ID, "net-channel")).options) == 3)
    d.find_element(By.ID, "net-start").click()
    wait(d, lambda d: d.find_elements(By.CSS_SELECTOR, "#net-chart polyline.rssi"))
    first = d.find_element(By.CSS_SELECTOR, "#net-chart polyline.rssi")
    # The chart is drawn anew at every refresh.
    wait(d, EC.staleness_of(first), 10)
    d.find_element(By.ID, "scan-button").click()
    wait(d, lambda d: d.find_elements(By.CSS_SELECTOR, "#scan-table tbody tr"))
    signals = lambda: [int(r.find_elements(By.TAG_NAME, "td")[3].text) for r in d.find_elements(By.CSS_SELECTOR, "#scan-table tbody tr")]
    assert signals() == sorted(signals(), reverse=True)
    d.find_element(By.CSS_SELECTOR, '#scan-table button[data-sort="signal"]').click()
    assert signals() == sorted(signals())
    d.find_element(By.CSS_SELECTOR, '#scan-table button[data-sort="ssid"]').click()
    assert d.find_element(By.CSS_SELECTOR, '#scan-table th[aria-sort="ascending"]').text.startswith("SSID")
    shot(d, "network")
    d.find_element(By.ID, "net-stop").click()

    tab(d, "keys")
    d.find_element(By.ID, "wpa-ssid").send_keys("IEEE")
    d.find_element(By.ID, "wpa-passphrase").send_keys("password")
    d.find_element(By.CSS_SELECTOR, "#wpa-form button[type=submit]").click()
    wait(d, lambda d: "f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e" in d.find_element(By.ID, "wpa-key").text)
    d.find_element(By.ID, "wep-passphrase").send_keys("bench")
    d.find_element(By.CSS_SELECTOR, "#wep-form button[type=submit]").click()
    wait(d, lambda d: "104-bit key" in d.find_element(By.ID, "wep-keys").text)
    assert "d96436749ac1e9d16f8b67a514" in d.find_element(By.ID, "wep-keys").text
    shot(d, "keys")


def test_page_without_the_token_is_refused(ui, browser):
    d = browser
    d.get(f"http://127.0.0.1:{ui.port}/")
    assert "open the address that 'zmr ui' printed" in d.find_element(By.TAG_NAME, "body").text


def test_backup_change_dry_run_and_restore(ui, browser, tmp_path):
    d = browser
    open_page(d, ui)
    tab(d, "backup")
    wait(d, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#backup-devices tbody tr")) == 3)
    for control in d.find_elements(By.CSS_SELECTOR, "#view-backup input"):
        assert d.find_elements(By.CSS_SELECTOR, f'label[for="{control.get_attribute("id")}"]') or \
            control.get_attribute("aria-label"), "a control without a label"
    # Channel 0's password only: the other protected devices fail, each with its reason.
    field = d.find_element(By.CSS_SELECTOR, '#backup-devices tr[data-channel="0"] [data-secret=password]')
    assert field.get_attribute("type") == "password"
    field.send_keys("bench-admin")
    folder = tmp_path / "bench-backup"
    d.find_element(By.ID, "backup-folder").send_keys(str(folder))
    d.find_element(By.ID, "backup-button").click()
    wait(d, lambda d: not d.find_element(By.ID, "backup-result").get_attribute("hidden"))
    results = [r.text for r in d.find_elements(By.CSS_SELECTOR, "#backup-result tbody tr")]
    assert "saved" in results[0] and all("failed" in r and "protected" in r for r in results[1:]), results
    marked = d.find_elements(By.CSS_SELECTOR, '#backup-devices [aria-invalid="true"]')
    assert len(marked) == 2
    shot(d, "backup")

    # Every password given: a new backup of everything.
    for channel, password in ((1, "vehicle-admin"), (2, "rack-admin")):
        d.find_element(By.CSS_SELECTOR, f'#backup-devices tr[data-channel="{channel}"] [data-secret=password]').send_keys(password)
    d.find_element(By.ID, "backup-folder").clear()
    d.find_element(By.ID, "backup-folder").send_keys(str(tmp_path / "all"))
    d.find_element(By.ID, "backup-button").click()
    wait(d, lambda d: "Backed up 3 devices" in banner(d).text)
    assert (tmp_path / "all" / "manifest.json").stat().st_mode & 0o777 == 0o600
    assert d.find_element(By.ID, "restore-folder").get_attribute("value") == str(tmp_path / "all")

    # Another program changes profile 0 of channel 0.
    before = ui.zmr("config", "get", "0").stdout
    changed = before.replace(doc_name(before), "Changed after the backup")
    (tmp_path / "changed.xml").write_text(changed, encoding="latin-1")
    assert ui.zmr("config", "set", "0", str(tmp_path / "changed.xml")).returncode == 0

    d.find_element(By.ID, "dry-run-button").click()
    block = wait(d, EC.visibility_of_element_located((By.CSS_SELECTOR, '#diff-result [data-state="changed"]')))
    assert "Changed after the backup" in block.text and doc_name(before) in block.text
    assert len(d.find_elements(By.CSS_SELECTOR, '#diff-result [data-state="unchanged"]')) == 2
    shot(d, "restore-dry-run")
    d.find_element(By.ID, "restore-button").click()
    dialog = wait(d, EC.visibility_of_element_located((By.ID, "confirm-dialog")))
    assert "2012345200012:1001 (channel 0): profile 0" in dialog.text
    shot(d, "restore-confirmation")
    d.find_element(By.ID, "confirm-ok").click()
    wait(d, lambda d: "Restored from" in banner(d).text)
    row = d.find_element(By.CSS_SELECTOR, '#restore-result tr[data-device="2012345200012:1001"]')
    assert [c.text for c in row.find_elements(By.TAG_NAME, "td")][2:4] == ["0", "1, 2, 3"]
    # Another restore wants another dry run first.
    assert not d.find_element(By.ID, "restore-button").is_enabled()
    shot(d, "restore")
    assert ui.zmr("config", "get", "0").stdout == before


def doc_name(xml):
    return re.search(r'<PROFILE_INFO\s+name="([^"]*)"', xml).group(1)
