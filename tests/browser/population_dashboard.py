#!/usr/bin/python3
"""Drives headless Chromium through the dashboard of an orvane-server that holds a population
run's store and checks every figure against what the run played: truth.json, and the app version
of each session from the installations' timelines. Signs in by typing the token into the form.

Usage: population_dashboard.py URL TOKEN_FILE RUN_FOLDER SCREENSHOT_FOLDER
Exits 0 when every check holds; otherwise prints the first failed check on one line, exits 1.
"""
import collections
import glob
import json
import os
import re
import sys
import urllib.parse

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions

from browser_checks import CheckFailed, check, get, not_blank, start_chromium, wait_for

HEADING = re.compile(r"^session \d+ of installation (\d+): day (\d+), .* app (\S+) on ")


def session_versions(run):
    """(installation, day, version) of every session the run played, from the timelines."""
    sessions = []
    for path in sorted(glob.glob(os.path.join(run, "installs", "*", "timeline.txt"))):
        for line in open(path, encoding="utf-8"):
            match = HEADING.match(line)
            if match:
                sessions.append((int(match.group(1)), int(match.group(2)), match.group(3)))
    check(sessions, "the run's timelines name no session")
    return sessions


def cells(row):
    return [td.text for td in row.find_elements(By.TAG_NAME, "td")]


def numbers(row):
    return [int(text.split()[0]) for text in cells(row)[1:]]


def table_rows(driver, table, key):
    """{data-KEY: the row's cells} of a table on the page."""
    return {tr.get_attribute("data-" + key): tr for tr in driver.find_elements(By.CSS_SELECTOR,
                                                                                "#%s tr[data-%s]" % (table, key))}


def total(driver, name):
    return int(driver.find_element(By.ID, name).text)


def open_page(driver, url, parameters):
    driver.get(url + "/?" + urllib.parse.urlencode(parameters))
    wait_for(driver, expected_conditions.presence_of_element_located((By.ID, "total-snapshots")),
             "the dashboard for %s" % parameters)


def check_days(driver, days, what):
    """The page's per-day table and totals against the truth's days."""
    rows = table_rows(driver, "per-day", "day")
    check(sorted(rows) == sorted(d["date"] for d in days),
          "%s: the days shown %s are not the days played" % (what, sorted(rows)))
    for day in days:
        active, new, sessions, _, seconds, snapshots = [int(float(t)) if t != "-" else 0
                                                        for t in cells(rows[day["date"]])[1:]]
        expected = (day["activeInstallations"], day["newInstallations"], day["sessions"], day["snapshotsRegistered"])
        check((active, new, sessions, snapshots) == expected,
              "%s, %s: active, new, sessions, snapshots %s shown, %s played" % (
                  what, day["date"], (active, new, sessions, snapshots), expected))
        # Each session's seconds are rounded down on the page, summed exactly in the truth.
        check(0 <= day["sessionSeconds"] - seconds < max(1, sessions),
              "%s, %s: %d session seconds shown, %.1f played" % (what, day["date"], seconds, day["sessionSeconds"]))
    check(total(driver, "total-new") == sum(d["newInstallations"] for d in days), what + ": the new players' total")
    check(total(driver, "total-sessions") == sum(d["sessions"] for d in days), what + ": the sessions' total")
    check(total(driver, "total-snapshots") == sum(d["snapshotsRegistered"] for d in days),
          what + ": the snapshots' total")


def check_one_day(driver, day):
    """The funnel and the ads of one day against the truth's."""
    what = "the day " + day["date"]
    players = table_rows(driver, "funnel-players", "level")
    attempts = table_rows(driver, "funnel", "level")
    for level, figures in day["levels"].items():
        if figures["starts"]["attempts"]:
            row = cells(players[level])
            check(int(row[1]) == figures["starts"]["players"] and int(row[4]) == figures["wins"]["players"],
                  "%s, level %s: players started and won %s, played %s" % (what, level, row, figures))
        shown = numbers(attempts[level]) if level in attempts else [0, 0, 0, 0]
        expected = [figures["starts"]["attempts"], figures["wins"]["attempts"], figures["losses"]["attempts"]]
        check(shown[:3] == expected, "%s, level %s: attempts, wins, losses %s shown, %s played" % (
            what, level, shown[:3], expected))
    placements = table_rows(driver, "placements", "placement")
    names = set(day["adsWatched"]) | set(day["adsRefused"])
    check(set(placements) == names, "%s: placements %s shown, %s played" % (what, sorted(placements), sorted(names)))
    for name in names:
        expected = [day["adsWatched"].get(name, 0), sum(day["adsRefused"].get(name, {}).values())]
        check(numbers(placements[name]) == expected, "%s, %s: watched and refused %s shown, %s played" % (
            what, name, numbers(placements[name]), expected))
    refusals = {(tr.get_attribute("data-placement"), tr.get_attribute("data-reason")): int(cells(tr)[2])
                for tr in driver.find_elements(By.CSS_SELECTOR, "#refusals tr[data-reason]")}
    played = {(p, r): n for p, reasons in day["adsRefused"].items() for r, n in reasons.items()}
    check(refusals == played, "%s: refusals by reason %s shown, %s played" % (what, refusals, played))


def check_retention(driver, install_days):
    rows = table_rows(driver, "retention", "cohort")
    for cohort in install_days:
        if not cohort["installations"]:
            continue
        shown = numbers(rows[cohort["date"]])
        expected = [cohort["installations"]] + [cohort["activeOnDay"][n] or 0 for n in ("1", "7", "14", "30")]
        check(shown == expected, "cohort %s: %s shown, %s played" % (cohort["date"], shown, expected))


def check_version(driver, truth, sessions, version):
    """Under a version filter: per day the installations of that version active and new, and their sessions."""
    active, new, count = collections.defaultdict(set), collections.Counter(), collections.Counter()
    first_day = {}
    for installation, day, _ in sessions:
        first_day[installation] = min(first_day.get(installation, day), day)
    for installation, day, shown_version in sessions:
        if shown_version == version:
            active[day].add(installation)
            count[day] += 1
            if first_day[installation] == day:
                new[installation] = day
    rows = table_rows(driver, "per-day", "day")
    for day in truth["days"]:
        expected = (len(active[day["day"]]), sum(1 for d in new.values() if d == day["day"]), count[day["day"]])
        if not any(expected):
            check(day["date"] not in rows, "version %s, %s: a day shown that it did not play" % (version, day["date"]))
            continue
        shown = tuple(int(t) for t in cells(rows[day["date"]])[1:4])
        check(shown == expected, "version %s, %s: active, new, sessions %s shown, %s played" % (
            version, day["date"], shown, expected))


def main(url, token_file, run, shots):
    token = open(token_file).readline().strip()
    truth = json.load(open(os.path.join(run, "truth.json")))
    sessions = session_versions(run)
    versions = sorted({version for _, _, version in sessions})
    check(len(versions) >= 2, "the run played one app version only: %s" % versions)
    status, _ = get(url + "/export/daily.csv")
    check(status == 401, "the export without the token answered %d" % status)

    driver = start_chromium()
    try:
        driver.get(url + "/")
        driver.find_element(By.NAME, "token").send_keys(token)
        driver.find_element(By.CSS_SELECTOR, "#login button").click()
        wait_for(driver, expected_conditions.presence_of_element_located((By.ID, "total-snapshots")),
                 "the dashboard after typing the token")
        played = [d for d in truth["days"] if d["activeInstallations"]]
        check_days(driver, played, "every day")
        check(total(driver, "total-players") == len({i for i, _, _ in sessions}), "the players' total")
        check_retention(driver, truth["installDays"])
        png = driver.get_screenshot_as_png()
        open(os.path.join(shots, "population-dashboard.png"), "wb").write(png)
        check(not_blank(png), "the dashboard's screenshot is blank")

        week = played[3:10]
        open_page(driver, url, {"from": week[0]["date"], "to": week[-1]["date"]})
        check_days(driver, week, "a week")
        busiest = max(played, key=lambda d: d["sessions"])
        open_page(driver, url, {"from": busiest["date"], "to": busiest["date"]})
        check_one_day(driver, busiest)
        for version in versions:
            open_page(driver, url, {"version": version})
            check_version(driver, truth, sessions, version)
        png = driver.get_screenshot_as_png()
        open(os.path.join(shots, "population-version.png"), "wb").write(png)
        check(not_blank(png), "the filtered dashboard's screenshot is blank")

        driver.get(url + "/?" + urllib.parse.urlencode({"from": "2026-03-09", "to": "2026-03-01"}))
        wait_for(driver, lambda d: "from is after to" in d.page_source, "the refusal of dates out of order")

        driver.get(url + "/players?prefix=")
        wait_for(driver, expected_conditions.presence_of_element_located((By.ID, "players")), "the player list")
        driver.find_element(By.CSS_SELECTOR, "#players tr[data-player] a").click()
        wait_for(driver, expected_conditions.presence_of_element_located((By.ID, "player-summary")),
                 "a player's page from the list")
        png = driver.get_screenshot_as_png()
        open(os.path.join(shots, "population-player.png"), "wb").write(png)
        check(not_blank(png), "the player page's screenshot is blank")
    finally:
        driver.quit()


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0 if len(sys.argv) == 2 else 2)
    try:
        main(*sys.argv[1:])
    except CheckFailed as failure:
        print("population_dashboard: " + str(failure))
        sys.exit(1)
