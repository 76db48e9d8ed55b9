"""What the browser tests share: a failed check as an exception, plain HTTP GETs, headless
Chromium, waiting for a page a click led to, and whether a screenshot is blank."""
import struct
import urllib.error
import urllib.request
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait


class CheckFailed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise CheckFailed(what)


def get(url, token=None):
    """(status, body) of a GET, with a Bearer token when given."""
    request = urllib.request.Request(url)
    if token is not None:
        request.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, answer.read().decode("utf-8")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("utf-8")


def start_chromium():
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--window-size=1200,2200"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def not_blank(png):
    """Whether a PNG screenshot holds more than one flat colour: its pixel bytes vary."""
    check(png[:8] == b"\x89PNG\r\n\x1a\n", "a screenshot is not a PNG")
    at, data = 8, b""
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        if kind == b"IDAT":
            data += png[at + 8:at + 8 + length]
        at += 12 + length
    return len(set(zlib.decompress(data))) > 16


def wait_for(driver, condition, what):
    """Waits for the page a click led to: a form's answer arrives after the click returns."""
    try:
        WebDriverWait(driver, 60).until(condition)
    except Exception:
        raise CheckFailed("waited in vain for " + what)
