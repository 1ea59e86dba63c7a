"""The sample application in a browser: headless Chromium driven by Selenium opens the booking
form that voxa-server serves, fills and submits it and reads the booking page (a name with
markup and accents comes back as the same text); an incomplete booking says what it lacks and
leads back to the form with the values kept; the page of an unknown action renders.

Run with the build folder as argument. Chromium reaches only 127.0.0.1: every other address goes
to a dead proxy there and resolves to nothing, and its background services are off."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# Debian's python3-selenium is installed for the system's interpreter.
try:
    from selenium import webdriver
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    webdriver = None
if webdriver:
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.select import Select
    from selenium.webdriver.support.ui import WebDriverWait

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
# Page loads and the elements they bring: a generous bound for a slow, shared machine.
WAIT_SECONDS = 60

# The test talks to the driver and the server directly, never through a proxy of the machine.
for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
    os.environ.pop(name, None)
os.environ["NO_PROXY"] = os.environ["no_proxy"] = "*"


def chromium_options(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in (
        "--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
        "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-extensions", "--disable-default-apps", "--disable-client-side-phishing-detection",
        "--disable-domain-reliability", "--metrics-recording-only", "--safebrowsing-disable-auto-update",
        "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication",
        # Loopback goes direct; anything else meets a closed port and an unknown name.
        "--proxy-server=http://127.0.0.1:9",
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
    ):
        options.add_argument(argument)
    return options


class SampleInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="samplebrowser.")
        cls.driver = None
        port = subprocess.run([os.path.join(ROOT, "scripts", "start-sample-app"), cls.work, BUILD],
                              check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
        cls.base = "http://127.0.0.1:%s/voxa" % port
        try:
            service = Service(CHROMEDRIVER, log_path=os.path.join(cls.work, "chromedriver.log"))
            cls.driver = webdriver.Chrome(service=service, options=chromium_options(os.path.join(cls.work, "profile")))
            cls.driver.set_page_load_timeout(WAIT_SECONDS)
        except Exception:
            cls.stop_server()
            shutil.rmtree(cls.work, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.quit()
        status = cls.stop_server()
        with open(os.path.join(cls.work, "server.err"), errors="replace") as err:
            errors = err.read()
        shutil.rmtree(cls.work, ignore_errors=True)
        if status != 0:
            raise AssertionError("voxa-server exited with status %d after SIGTERM:\n%s" % (status, errors[-4000:]))

    @classmethod
    def stop_server(cls):
        return subprocess.run([os.path.join(ROOT, "scripts", "stop-sample-app"), cls.work]).returncode

    def wait_for(self, element_id):
        return WebDriverWait(self.driver, WAIT_SECONDS).until(
            expected_conditions.presence_of_element_located((By.ID, element_id)))

    def fill_form(self, customer, plate, work_label):
        for field, value in (("Customer", customer), ("Plate", plate)):
            box = self.driver.find_element(By.ID, field)
            box.clear()
            box.send_keys(value)
        Select(self.driver.find_element(By.ID, "Work")).select_by_visible_text(work_label)
        self.driver.find_element(By.ID, "book").click()

    def test_a_submitted_booking_shows_what_was_sent_as_text(self):
        self.driver.get(self.base + "/")
        self.assertEqual(self.driver.find_element(By.TAG_NAME, "h1").text, "Book a visit to the workshop")
        self.assertEqual(self.driver.find_element(By.ID, "Customer").get_attribute("value"), "")
        self.fill_form("Zoë <b>Brontë</b> & Co", "  ab-123-cd ", "Tyre change")

        summary = self.wait_for("summary")
        self.assertEqual(self.driver.find_element(By.TAG_NAME, "h1").text, "Booking received")
        self.assertEqual(self.driver.find_element(By.ID, "customer").text, "Zoë <b>Brontë</b> & Co")
        self.assertEqual(summary.find_elements(By.TAG_NAME, "b"), [])
        self.assertEqual(self.driver.find_element(By.ID, "plate").text, "AB-123-CD")
        self.assertEqual(self.driver.find_element(By.ID, "work").text, "Tyre change")
        self.assertTrue(self.driver.current_url.endswith("/voxa/Booking"), self.driver.current_url)

    def test_an_incomplete_booking_leads_back_to_the_form_with_its_values(self):
        self.driver.get(self.base + "/BookingForm")
        self.fill_form("Ada", "", "Brake check")

        missing = self.wait_for("missing")
        self.assertEqual(self.driver.find_element(By.TAG_NAME, "h1").text, "Booking incomplete")
        self.assertIn("the registration", missing.text)
        self.assertNotIn("your name", missing.text)
        self.driver.find_element(By.ID, "change").click()

        self.wait_for("booking")
        self.assertEqual(self.driver.find_element(By.ID, "Customer").get_attribute("value"), "Ada")
        self.assertEqual(Select(self.driver.find_element(By.ID, "Work")).first_selected_option.text, "Brake check")

    def test_the_page_of_an_unknown_action_renders(self):
        self.driver.get(self.base + "/NoSuchPage")
        text = self.driver.execute_script("return document.documentElement.textContent")
        self.assertIn('Component "NoSuchPage" not found.', text)


def main():
    missing = [path for path in (CHROMIUM, CHROMEDRIVER) if not os.path.exists(path)]
    if webdriver is None:
        missing.append("python3-selenium")
    if missing:
        # scripts/install-deps installs them: a missing browser is a broken set-up, not a pass.
        print("samplebrowser_test: missing " + ", ".join(missing) + " (run scripts/install-deps)", file=sys.stderr)
        return 1
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
